# make test  - installs what is missing, builds, runs every test under Wine
# make build - installs what is missing and builds
# make bench - builds and runs the benchmarks under Wine (BENCH_ARGS passes options on)
BUILD_DIR ?= build
NINJA := $(BUILD_DIR)/build.ninja

.PHONY: all setup build test bench clean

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
	@scripts/wine-run $(BUILD_DIR)/bin/config_bench.exe $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)
