# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
# `make bench BENCH_MARKDOWN=docs/performance.md` also writes the table there.
BENCH_MARKDOWN ?=
# The demo catalogue and the tests sign with an authority made in the build folder; only this
# development build trusts it (see TOOLBOX_DEMO_TRUST).
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLBOX_WERROR=ON -DTOOLBOX_DEMO_TRUST=ON

# Packages are checked again only when scripts/install-deps changes (`make deps` checks now), and
# CMake configures again only when the flags change; CMake itself notices changed CMakeLists.
DEPS_STAMP := $(BUILD)/.deps-installed
CONFIGURE_STAMP := $(BUILD)/.configured
FLAGS_FILE := $(BUILD)/.cmake-flags
$(shell mkdir -p $(BUILD) && (echo '$(CMAKE_FLAGS)' | cmp -s - $(FLAGS_FILE) || echo '$(CMAKE_FLAGS)' > $(FLAGS_FILE)))

.PHONY: all deps configure build test run bench package format clean

all: build

deps:
	scripts/install-deps
	touch $(DEPS_STAMP)

$(DEPS_STAMP): scripts/install-deps
	scripts/install-deps
	touch $@

$(CONFIGURE_STAMP): $(DEPS_STAMP) $(FLAGS_FILE)
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	touch $@

configure: $(CONFIGURE_STAMP)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The Debian package, in the build folder.
package: build
	cmake --build $(BUILD) --target package

# Builds only what the demo needs (the command, its tray module and the demo catalogue), and only
# when a source is newer than the last such build: CMake's own up-to-date check of these targets
# alone takes seconds.
RUN_STAMP := $(BUILD)/.run-built
run: configure
	@if [ ! -e $(RUN_STAMP) ] || [ -n "$$(find src tools examples data CMakeLists.txt -newer $(RUN_STAMP) -print -quit)" ]; then \
	  touch $(RUN_STAMP).new && cmake --build $(BUILD) -j$(JOBS) --target quenlor-toolbox demo-catalog && \
	  mv $(RUN_STAMP).new $(RUN_STAMP); fi
	scripts/run-demo $(BUILD)

bench: build
	scripts/install-deps --bench
	scripts/run-benchmarks $(BUILD) $(BENCH_MARKDOWN)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
