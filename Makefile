# make test        - installs what is missing, builds, runs every test under Wine, then the
#                    native sanitizer build's tests and a short run of each fuzz target
# make build       - installs what is missing and builds
# make test-native - the native build of the portable core (clang, AddressSanitizer and
#                    UndefinedBehaviorSanitizer): its unit tests and short fuzz runs
# make fuzz        - runs each fuzz target for FUZZ_SECONDS seconds, side by side
# make bench       - builds and runs the benchmarks under Wine (BENCH_ARGS passes options on), writes
#                    $(BUILD_DIR)/bench/results.json and draws $(BUILD_DIR)/bench/curves.png
# make demo        - builds, then runs a scanctl session against a simulated controller
# make dist        - builds the release folder and zip in build/dist/
BUILD_DIR ?= build
NATIVE_DIR ?= $(BUILD_DIR)/native
FUZZ_SECONDS ?= 60
NINJA := $(BUILD_DIR)/build.ninja
NATIVE_NINJA := $(NATIVE_DIR)/build.ninja

.PHONY: all setup build native test test-wine test-native fuzz bench demo dist clean

all: build

setup:
	@scripts/setup.sh $(BUILD_DIR)

$(NINJA): setup
	@test -f $(NINJA) || cmake -S . -B $(BUILD_DIR) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-i686-mingw.cmake

build: $(NINJA)
	@cmake --build $(BUILD_DIR)

$(NATIVE_NINJA): setup
	@test -f $(NATIVE_NINJA) || cmake -S tests/native -B $(NATIVE_DIR) -G Ninja \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

native: $(NATIVE_NINJA)
	@cmake --build $(NATIVE_DIR)

test: test-wine test-native

test-wine: build
	@cd $(BUILD_DIR) && ctest --output-on-failure

test-native: native
	@cd $(NATIVE_DIR) && ctest --output-on-failure -j 6

fuzz: native
	@scripts/run-fuzzers $(NATIVE_DIR) $(FUZZ_SECONDS)

bench: build
	@QV_BENCH_TOOLS=1 scripts/setup.sh $(BUILD_DIR)
	@mkdir -p $(BUILD_DIR)/bench
	@scripts/wine-run $(BUILD_DIR)/bin/config_bench.exe --out $(BUILD_DIR)/bench $(BENCH_ARGS)
	@gnuplot -e "folder='$(BUILD_DIR)/bench'" bench/curves.gp
	@echo "wrote $(BUILD_DIR)/bench/results.json and $(BUILD_DIR)/bench/curves.png"

demo: build
	@scripts/demo.sh $(BUILD_DIR)

dist: build
	@cmake --build $(BUILD_DIR) --target dist

clean:
	rm -rf $(BUILD_DIR)
