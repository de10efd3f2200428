# Quilbo: the two commands a user needs are `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all deps build release test run bench clean

all: release

deps:
	@scripts/deps.sh

build: deps
	cmake --preset debug >/dev/null
	cmake --build build/debug -j $(JOBS)

release: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j $(JOBS)

test: build
	ctest --test-dir build/debug --output-on-failure -j $(JOBS)

run: release
	@scripts/run-demo.sh build/release/quilbo

bench: release
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
