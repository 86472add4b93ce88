# make run    installs what is missing, builds and starts the game in run/,
#             a folder of its own with a hisc.txt (0 when new)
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
# The game keeps hisc.txt in its current folder and shows an error box when
# it is missing; a new checkout has none, so `make run` plays in a folder
# that has one.
RUN_DIR ?= run

.PHONY: run test bench build deps deps-test clean

run: deps build
	mkdir -p $(RUN_DIR)
	test -e $(RUN_DIR)/hisc.txt || printf 0 > $(RUN_DIR)/hisc.txt
	cd $(RUN_DIR) && $(abspath $(BUILD_DIR))/src/kirruvat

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
