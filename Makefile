# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
# `make bench BENCH_MARKDOWN=docs/performance.md` also writes the table there.
BENCH_MARKDOWN ?=
# The demo catalogue and the tests sign with an authority made in the build folder; only this
# development build trusts it (see TOOLBOX_DEMO_TRUST).
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLBOX_WERROR=ON -DTOOLBOX_DEMO_TRUST=ON

.PHONY: all deps configure build test run bench package format clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The Debian package, in the build folder.
package: build
	cmake --build $(BUILD) --target package

run: build
	scripts/run-demo $(BUILD)

bench: build
	scripts/install-deps --bench
	scripts/run-benchmarks $(BUILD) $(BENCH_MARKDOWN)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
