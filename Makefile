# make run    installs what is missing, builds and starts the game
# make test   installs what is missing, builds and runs every test
# make test SANITIZE=1   the same with AddressSanitizer and UndefinedBehaviorSanitizer
# make bench  runs the benchmarks
SANITIZE ?=
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
# Only what its tests need: the benchmarks and asset generators are built
# (and their files tested) in the Release build.
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRRUVAT_SANITIZE=ON -DKIRRUVAT_BENCH=OFF -DKIRRUVAT_ASSET_TOOLS=OFF
else
BUILD_DIR ?= build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif
JOBS ?= $(shell nproc)

.PHONY: run test bench build deps deps-test clean

run: deps build
	./$(BUILD_DIR)/src/kirruvat

test: deps-test build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps-test build
	./$(BUILD_DIR)/bench/kirruvat-bench

build:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	tools/setup-deps.sh

deps-test:
	tools/setup-deps.sh --test

clean:
	rm -rf build build-sanitize
