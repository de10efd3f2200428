# Quilbo: the two commands a user needs are `make run` and `make test`.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps deps-package deps-test build release test tidy format run bench install deb screenshots fuzz clean

all: release

# The programs need only a compiler and their libraries; the test tools
# (GoogleTest, pyte, clang-tidy, lintian, ...) come with the targets that
# use them.
deps:
	@scripts/deps.sh build

deps-package:
	@scripts/deps.sh package

deps-test:
	@scripts/deps.sh test

# The debug build holds every test and benchmark.
build: deps-test
	cmake --preset debug >/dev/null
	cmake --build build/debug -j $(JOBS)

release: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j $(JOBS)

test: build
	ctest --test-dir build/debug --output-on-failure -j $(JOBS)
	@scripts/tidy.sh build/debug $(JOBS)
	@scripts/check_format.sh

# Every C and C++ file laid out by clang-format (make test checks it).
format: deps-test
	@scripts/check_format.sh --fix

# clang-tidy over the program's sources, as the last step of make test.
tidy: build
	@scripts/tidy.sh build/debug $(JOBS)

# The release build holds the programs alone (the release preset builds no
# tests or benchmarks); make run builds only the door it runs.
run: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j $(JOBS) --target quilbo
	@scripts/run-demo.sh build/release/quilbo

bench: deps-test
	cmake --preset release -DQUILBO_BENCH=ON >/dev/null
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

# make install [PREFIX=/usr/local] [DESTDIR=/staging]
install: release
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix $(PREFIX)

# The Debian package, written to build/release/.
deb: deps-package release
	cd build/release && cpack -G DEB

# Pictures of the local screen in real sessions, into docs/images/.
screenshots: deps-test release
	@scripts/screenshots.sh build/release/quilbo

# Every fuzz target for FUZZ_SECONDS seconds (default 60) each.
fuzz: deps-test
	@scripts/fuzz.sh

clean:
	rm -rf build
