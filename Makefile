# make test  - installs what is missing, builds, runs every test under Wine
# make build - installs what is missing and builds
# make bench - builds and runs the benchmarks under Wine (BENCH_ARGS passes options on), writes
#              $(BUILD_DIR)/bench/results.json and draws $(BUILD_DIR)/bench/curves.png
# make demo  - builds, then runs a scanctl session against a simulated controller
# make dist  - builds the release folder and zip in build/dist/
BUILD_DIR ?= build
NINJA := $(BUILD_DIR)/build.ninja

.PHONY: all setup build test bench demo dist clean

all: build

setup:
	@scripts/setup.sh $(BUILD_DIR)

$(NINJA): setup
	@test -f $(NINJA) || cmake -S . -B $(BUILD_DIR) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-i686-mingw.cmake

build: $(NINJA)
	@cmake --build $(BUILD_DIR)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure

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
