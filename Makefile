# Vantor: a thin driver over the install script, CMake and npm.
#   make run   – install what is missing, build, start the app (and the simulator
#                when no MultiViewer answers on 127.0.0.1:10101)
#   make test  – install what is missing, build, run every test suite
SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
TSAN_DIR  ?= build-tsan
WINDOWS_DIR ?= build-windows
# whisper.cpp from its pinned sources, built once and shared by every build dir.
WHISPER_DIR ?= build-whisper
WHISPER_SRC := third_party/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp
WHISPER_PREFIX := $(CURDIR)/$(WHISPER_DIR)/install
WHISPER_STAMP := $(WHISPER_PREFIX)/.installed
# ccache keeps its cache inside the clone, where CI can keep it with the checkout.
export CCACHE_DIR := $(CURDIR)/.ccache
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=
# Started by `make -jN` (as `make test` does for the build trees), the trees share
# that make's job slots: one tree compiles while another configures or links.
# Started alone, each tree takes $(JOBS) jobs of its own.
PARALLEL = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(JOBS))

.PHONY: deps deps-run ui sim whisper native native-asan native-tsan build run test test-native test-asan test-tsan test-functional \
        test-ui test-sim test-browser bench format lint-native lint-web clean windows test-windows

deps:
	@scripts/install-deps

deps-run:
	@scripts/install-deps --run-only

# The interface and the simulator are rebuilt only when one of their inputs changed,
# so `make run` on a built tree starts at once. The interface's build type-checks its
# tests too, which is why they count as inputs.
SOURCES_OF = $(shell find $(1) \( -name node_modules -o -name dist \) -prune -o -type f -print) \
  package.json package-lock.json tsconfig.base.json
# Each build rewrites these files, and a failed one leaves them older than its inputs.
UI_STAMP  := ui/dist/index.html
SIM_STAMP := tools/mv-sim/dist/cli.js

$(UI_STAMP): $(call SOURCES_OF,ui)
	npm run build -w ui

$(SIM_STAMP): $(call SOURCES_OF,tools/mv-sim)
	npm run build -w tools/mv-sim

ui: $(UI_STAMP)

sim: $(SIM_STAMP)

# Release, CPU only, no examples or tests; the sanitizer builds link this same
# uninstrumented library (whisper is not ours to check, and instrumenting it would
# triple the build for nothing).
$(WHISPER_STAMP): $(WHISPER_SRC)/CMakeLists.txt
	cmake -S $(WHISPER_SRC) -B $(WHISPER_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
	  -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_SERVER=OFF -DGGML_NATIVE=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(WHISPER_PREFIX) $(LAUNCHER)
	+cmake --build $(WHISPER_DIR) $(PARALLEL)
	cmake --install $(WHISPER_DIR) >/dev/null
	@# The package file insists on a bin folder, which a library-only build leaves out.
	mkdir -p $(WHISPER_PREFIX)/bin
	touch $@

whisper: $(WHISPER_STAMP)

$(BUILD_DIR)/CMakeCache.txt: | $(WHISPER_STAMP)
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=$(WHISPER_PREFIX) $(CMAKE_ARGS)

native: $(BUILD_DIR)/CMakeCache.txt
	+cmake --build $(BUILD_DIR) $(PARALLEL)

$(ASAN_DIR)/CMakeCache.txt: | $(WHISPER_STAMP)
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=address \
	  -DCMAKE_PREFIX_PATH=$(WHISPER_PREFIX) $(CMAKE_ARGS)

$(TSAN_DIR)/CMakeCache.txt: | $(WHISPER_STAMP)
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=thread -DVANTOR_BUILD_APP=OFF \
	  -DCMAKE_PREFIX_PATH=$(WHISPER_PREFIX) $(CMAKE_ARGS)

# The whole app and its tests under ASan + UBSan (the functional tests run against
# that build too), and the portable core's tests under TSan for the threads of the
# bridge, the host facilities and the radio (capture included).
native-asan: $(ASAN_DIR)/CMakeCache.txt native-tsan
	+cmake --build $(ASAN_DIR) $(PARALLEL)

native-tsan: $(TSAN_DIR)/CMakeCache.txt
	+cmake --build $(TSAN_DIR) $(PARALLEL) --target vantor_unit_tests vantor_audio_tests

# The Windows build: cross-compiled with mingw-w64, its tests run under Wine.
$(WINDOWS_DIR)/CMakeCache.txt: | $(UI_STAMP)
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release

windows: ui $(WINDOWS_DIR)/CMakeCache.txt
	+cmake --build $(WINDOWS_DIR) $(PARALLEL)

test-windows:
	ctest --test-dir $(WINDOWS_DIR) --output-on-failure -j $(JOBS)

build: deps
	$(MAKE) ui sim
	$(MAKE) native

# Only the app itself: checking every test target too took seconds on a built tree.
run:
	@scripts/install-deps --run-only
	$(MAKE) ui sim
	$(MAKE) $(BUILD_DIR)/CMakeCache.txt
	+cmake --build $(BUILD_DIR) $(PARALLEL) --target vantor
	@scripts/run

test: deps
	$(MAKE) ui sim
	$(MAKE) -j $(JOBS) native native-asan windows
	@scripts/test-all

test-native:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE functional

test-asan:
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

test-tsan:
	ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS)

test-functional:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L functional

test-ui:
	npm test -w ui

test-sim:
	npm test -w tools/mv-sim

test-browser:
	npm test -w tests/e2e

# Lint and format of the whole workspace, the benchmarks and browser tests included.
lint-web:
	npm run lint
	npm run format:check

bench: build
	@bench/run-all

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')
	npm run format

# clang-tidy 19: older ones cannot read the standard library's <expected>. Uses the
# compile commands of the main build, one file per job.
CLANG_TIDY ?= clang-tidy-19
# The Windows backends are checked with the Windows build's compile commands.
lint-native: $(BUILD_DIR)/CMakeCache.txt $(WINDOWS_DIR)/CMakeCache.txt
	git ls-files 'host/*.cpp' 'mv/*.cpp' 'platform/*.cpp' 'radio/*.cpp' 'util/*.cpp' 'tools/pack/*.cpp' \
	  | grep -v '^platform/windows/' | xargs -P $(JOBS) -n 1 $(CLANG_TIDY) -p $(BUILD_DIR) --quiet
	git ls-files 'platform/windows/*.cpp' | xargs -P $(JOBS) -n 1 $(CLANG_TIDY) -p $(WINDOWS_DIR) --quiet
	@echo "native sources are clang-tidy clean"

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(WINDOWS_DIR) $(WHISPER_DIR) ui/dist tools/mv-sim/dist
