# Quilbo: the two commands a user needs are `make run` and `make test`.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build release test tidy run bench install deb screenshots fuzz clean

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
	@scripts/tidy.sh build/debug $(JOBS)

# clang-tidy over the program's sources, as the last step of make test.
tidy: build
	@scripts/tidy.sh build/debug $(JOBS)

run: release
	@scripts/run-demo.sh build/release/quilbo

bench: release
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

# make install [PREFIX=/usr/local] [DESTDIR=/staging]
install: release
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix $(PREFIX)

# The Debian package, written to build/release/.
deb: release
	cd build/release && cpack -G DEB

# Pictures of the local screen in real sessions, into docs/images/.
screenshots: release
	@scripts/screenshots.sh build/release/quilbo

# Every fuzz target for FUZZ_SECONDS seconds (default 60) each.
fuzz: deps
	@scripts/fuzz.sh

clean:
	rm -rf build
