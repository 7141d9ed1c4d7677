# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
# No debug information by default (it costs a fifth of the compile time);
# the optimisation stays at -O2, which the warnings are kept clean for.
# Libraries, test programs and benchmarks are unity builds (ZV_UNITY): parsing
# Qt, gtest and gmock again for every source took most of the build's time.
# UNITY=OFF for one translation unit a source.
BUILD_TYPE ?= Release
UNITY ?= ON
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test checks bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
		-DZV_UNITY=$(UNITY) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/bin/zarvo $(ARGS); \
	else \
	  xvfb-run -a $(BUILD_DIR)/bin/zarvo $(ARGS); \
	fi

# Every test, then the checks CI relies on: each changed source compiled on
# its own (what the unity build hides), the layer order of includes, the
# formatting, the files and names the READMEs quote, clang-tidy and clazy
# over the changed files (with the build's compile commands), the fuzz
# targets with their saved cases, and the sanitizer run of the headless
# libraries (both skipped below 4 cores).
test: build checks
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/check-tidy
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@JOBS=$(JOBS) scripts/check-fuzz
	@JOBS=$(JOBS) scripts/check-sanitizers

# scripts/long-functions only lists the functions over 150 lines for now
# (report-only: --fail once the tree has none left).
checks: deps
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/check-standalone
	@scripts/check-includes
	@scripts/check-format
	@scripts/check-readmes
	@scripts/long-functions

clean:
	@rm -rf $(BUILD_DIR) build-fuzz build-asan
