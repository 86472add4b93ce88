# make run    installs what is missing, builds and starts the game in run/,
#             a folder of its own with a hisc.txt (0 when new)
# make test   installs what is missing, builds and runs every test
# make test SANITIZE=1   the same with AddressSanitizer and UndefinedBehaviorSanitizer
# make bench  runs the benchmarks
# make web    builds the browser game into build-web/site, with a native build
#             of the glyph-atlas tool alone (build-atlas/)
# make web-test  builds it and runs its checks: the runner under node, the page in Chromium
# make web-serve PORT=8080  builds it and serves it at http://127.0.0.1:PORT/play/
# make deb    builds the Debian packages kirruvat and kirruvat-ranking into build-deb/
# make lint   checks the C++'s format, the scripts (shellcheck) and the names
# make format applies clang-format to our C++
SANITIZE ?=
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
# Only what its tests need: the benchmarks and asset generators are built
# (and their files tested) in the Release build. -O1 keeps the game quick
# enough for the real-time desktop tests, and line tables are all that the
# sanitizers' reports need; -O2 with full debug information took twice as
# long to compile for no finding more. It is built with clang, which also
# builds the fuzzers (tests/fuzz/run.sh runs them from this build), so that
# the game is compiled with the sanitizers once, not twice.
SANITIZE_OPT := -O1 -g1 -DNDEBUG
# LLVM's linker links its sixty instrumented test programs in a fraction of
# the time the system linker takes.
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRRUVAT_SANITIZE=ON -DKIRRUVAT_FUZZ=ON \
  -DKIRRUVAT_BENCH=OFF -DKIRRUVAT_ASSET_TOOLS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)"
else
BUILD_DIR ?= build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif
JOBS ?= $(shell nproc)
# The game keeps hisc.txt in its current folder and shows an error box when
# it is missing; a new checkout has none, so `make run` plays in a folder
# that has one.
RUN_DIR ?= run

WEB_DIR ?= build-web
ATLAS_DIR ?= build-atlas
PORT ?= 8080
DEB_DIR ?= build-deb

.PHONY: run test bench build deps deps-test deps-web deps-web-test deps-deb deb web web-test web-serve lint format clean

run: deps build
	mkdir -p $(RUN_DIR)
	test -e $(RUN_DIR)/hisc.txt || printf 0 > $(RUN_DIR)/hisc.txt
	cd $(RUN_DIR) && $(abspath $(BUILD_DIR))/src/kirruvat

test: deps-test build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Nine interleaved repetitions, medians only: the frame cases are compared
# with each other, and a machine's load moves them together this way.
# More arguments in BENCH_ARGS (e.g. BENCH_ARGS=--benchmark_filter=Frame).
bench: deps-test build
	./$(BUILD_DIR)/bench/kirruvat-bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
	  --benchmark_report_aggregates_only=true $(BENCH_ARGS)

build:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The browser build needs of the native tree only the tool that renders
# the glyph atlas: not the tests, the asset tools or the ranking server.
web: deps-web
	cmake -S . -B $(ATLAS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRRUVAT_TESTS=OFF -DKIRRUVAT_ASSET_TOOLS=OFF \
	  -DKIRRUVAT_SERVER=OFF
	cmake --build $(ATLAS_DIR) -j $(JOBS) --target kirruvat-atlas
	JOBS=$(JOBS) tools/web-build.sh $(ATLAS_DIR) $(WEB_DIR)

# The checks compare with the native runner and submit to the native
# ranking: those need the whole native build.
web-test: deps-web-test web build
	tests/web/sim_golden.sh $(BUILD_DIR) $(WEB_DIR)
	tests/web/site_size.sh $(WEB_DIR)/site
	cd tests/web && { [ -d node_modules ] || npm ci --no-audit --no-fund; }
	node tests/web/browser_test.js $(WEB_DIR)/site $(WEB_DIR)/screenshots $(BUILD_DIR)
	node tests/web/watch_test.js $(WEB_DIR)/site $(WEB_DIR)/screenshots $(BUILD_DIR)
	node tests/web/store_test.js $(WEB_DIR)/site

# Builds the browser game and serves it on this machine at /play/, with
# the ranking it submits to (its database in run/).
web-serve: deps web build
	mkdir -p $(RUN_DIR)
	./$(BUILD_DIR)/server/kirruvat-ranking --listen 127.0.0.1:$(PORT) --db sqlite:$(RUN_DIR)/ranking.db --play $(WEB_DIR)/site

# Built from the checkout by dpkg-buildpackage (see tools/build-deb.sh),
# then checked with lintian.
deb: deps-deb
	tools/build-deb.sh $(DEB_DIR) $(JOBS)

# The naming check configures build-lint for its compile commands.
lint: deps-test
	tools/lint.sh
	tools/lint.sh --names

format:
	tools/lint.sh --format

deps:
	tools/setup-deps.sh

deps-test:
	tools/setup-deps.sh --test

deps-web:
	tools/setup-deps.sh --web-only

deps-web-test:
	tools/setup-deps.sh --test --web

deps-deb:
	tools/setup-deps.sh --deb

clean:
	rm -rf build build-sanitize build-web build-atlas build-deb
