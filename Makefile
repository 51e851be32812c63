# Thin wrapper over CMake: `make demo` and `make check` work on a fresh machine.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: all deps configure product build build-asan demo check test test-asan bench clean

all: build

deps:
	bash scripts/install-deps.sh

# The build users make (Release), with debug information for CI's reports; warnings are errors.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g -DNORV_WERROR=ON

# The tools, the libraries programs link and the samples: no test suite, no benchmark.
product: configure
	cmake --build $(BUILD) -j $(JOBS) --target product

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DNORV_SANITIZE=ON -DNORV_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build
	bash scripts/start-services.sh
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	bash scripts/start-services.sh
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE no_sanitize

check: test test-asan

demo: product
	bash scripts/start-services.sh
	bash scripts/demo.sh $(BUILD)

# The benchmark suite side by side (C, Norv compiled and interpreted, PHP, Lua, Python), then how
# the compile time grows with the number of functions, how the loops beginners write grow, and
# how each construct's compile and read times grow.
bench: build
	python3 bench/suite/run.py --build $(BUILD)
	python3 bench/compile_scaling.py --build $(BUILD)
	python3 bench/growth_scaling.py --build $(BUILD)
	python3 bench/construct_scaling.py --build $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
