# make test        - installs what is missing, builds both architectures (i686 in $(BUILD_DIR),
#                    x64 in $(X64_DIR)), runs every test of each under Wine, then the native
#                    sanitizer build's tests and a short run of each fuzz target
# make build       - installs what is missing and builds both architectures
# make test-native - the native build of the portable core (clang, AddressSanitizer and
#                    UndefinedBehaviorSanitizer): its unit tests and short fuzz runs
# make fuzz        - runs each fuzz target for FUZZ_SECONDS seconds, side by side
# make bench       - builds and runs the benchmarks under Wine on both architectures (BENCH_ARGS
#                    passes options on), the fleet runs of scanctl on each, prints their summaries
#                    side by side, writes results.json and fleet.json and draws curves.png in
#                    $(BUILD_DIR)/bench and $(X64_DIR)/bench
# make demo        - builds, then runs a scanctl session against a simulated controller
#                    (ARCH=x64: through the x64 build)
# make dist        - builds the release folder and zip of each architecture: quorvel-<version>-x86
#                    and -x64 (the zips side by side in build/dist/)
BUILD_DIR ?= build
X64_DIR ?= $(BUILD_DIR)/x64
NATIVE_DIR ?= $(BUILD_DIR)/native
ARCH ?= x86
FUZZ_SECONDS ?= 60
NINJA := $(BUILD_DIR)/build.ninja
X64_NINJA := $(X64_DIR)/build.ninja
NATIVE_NINJA := $(NATIVE_DIR)/build.ninja
ifeq ($(ARCH),x64)
ARCH_DIR := $(X64_DIR)
else ifeq ($(ARCH),x86)
ARCH_DIR := $(BUILD_DIR)
else
$(error ARCH is x86 or x64)
endif

.PHONY: all setup setup-x64 build build-x86 build-x64 native test test-wine test-wine-x86 test-wine-x64 \
	test-native fuzz bench demo dist clean

all: build

setup:
	@scripts/setup.sh $(BUILD_DIR)

$(NINJA): setup
	@test -f $(NINJA) || cmake -S . -B $(BUILD_DIR) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-i686-mingw.cmake \
		-DQV_OTHER_ARCH_BUILD_DIR=$(abspath $(X64_DIR))

setup-x64: setup
	@scripts/setup.sh $(X64_DIR) x86_64

$(X64_NINJA): setup-x64
	@test -f $(X64_NINJA) || cmake -S . -B $(X64_DIR) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-x86_64-mingw.cmake \
		-DQV_OTHER_ARCH_BUILD_DIR=$(abspath $(BUILD_DIR))

build: build-x86 build-x64

build-x86: $(NINJA)
	@cmake --build $(BUILD_DIR)

build-x64: $(X64_NINJA)
	@cmake --build $(X64_DIR)

$(NATIVE_NINJA): setup
	@test -f $(NATIVE_NINJA) || cmake -S tests/native -B $(NATIVE_DIR) -G Ninja \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		"-DQV_SHIPPED_DEPS_DIRS=$(abspath $(BUILD_DIR))/deps;$(abspath $(X64_DIR))/deps"

native: $(NATIVE_NINJA)
	@cmake --build $(NATIVE_DIR)

test: test-wine test-native

# Both suites at once (each has a Wine prefix of its own); the x64 one's output follows the
# i686 one's.
test-wine: build
	@echo "== i686 tests ($(BUILD_DIR)), the x64 tests ($(X64_DIR)) beside them"
	@(cd $(X64_DIR) && ctest --output-on-failure >ctest-output.txt 2>&1) & x64=$$!; \
	(cd $(BUILD_DIR) && ctest --output-on-failure); x86=$$?; \
	wait $$x64; x64=$$?; \
	echo "== x64 tests ($(X64_DIR))"; cat $(X64_DIR)/ctest-output.txt; \
	test $$x86 -eq 0 && test $$x64 -eq 0

test-wine-x86: build-x86
	@echo "== i686 tests ($(BUILD_DIR))"
	@cd $(BUILD_DIR) && ctest --output-on-failure

test-wine-x64: build-x64
	@echo "== x64 tests ($(X64_DIR))"
	@cd $(X64_DIR) && ctest --output-on-failure

test-native: native
	@cd $(NATIVE_DIR) && ctest --output-on-failure -j 6

fuzz: native
	@scripts/run-fuzzers $(NATIVE_DIR) $(FUZZ_SECONDS)

bench: build
	@QV_BENCH_TOOLS=1 scripts/setup.sh $(BUILD_DIR)
	@mkdir -p $(BUILD_DIR)/bench $(X64_DIR)/bench
	@echo "== i686"
	@scripts/wine-run $(BUILD_DIR)/bin/config_bench.exe --out $(BUILD_DIR)/bench $(BENCH_ARGS)
	@echo "== x64"
	@scripts/wine-run $(X64_DIR)/bin/config_bench.exe --out $(X64_DIR)/bench $(BENCH_ARGS)
	@echo "== i686 fleet"
	@scripts/bench-fleet $(BUILD_DIR) $(BUILD_DIR)/bench
	@echo "== x64 fleet"
	@scripts/bench-fleet $(X64_DIR) $(X64_DIR)/bench
	@scripts/bench-table $(BUILD_DIR)/bench/results.json $(X64_DIR)/bench/results.json
	@gnuplot -e "folder='$(BUILD_DIR)/bench'" bench/curves.gp
	@gnuplot -e "folder='$(X64_DIR)/bench'" bench/curves.gp
	@echo "wrote results.json, fleet.json and curves.png in $(BUILD_DIR)/bench (i686) and $(X64_DIR)/bench (x64)"

demo: build-$(ARCH)
	@scripts/demo.sh $(ARCH_DIR)

# One release per architecture; the x64 zip is copied beside the x86 one in $(BUILD_DIR)/dist.
dist: build
	@cmake --build $(BUILD_DIR) --target dist
	@cmake --build $(X64_DIR) --target dist
	@cp $(X64_DIR)/dist/quorvel-*-x64.zip $(BUILD_DIR)/dist/
	@ls $(BUILD_DIR)/dist/*.zip

clean:
	rm -rf $(BUILD_DIR)
