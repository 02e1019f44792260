# Front door of the project. `make demo` and `make test` each install what
# they need first (scripts/install-deps), then build with CMake presets.
JOBS ?= $(shell nproc)

.PHONY: all deps build test test-windows demo asan fuzz bench clean install uninstall

all: build

deps:
	@scripts/install-deps

# The build's own output goes to build/build.log and is shown only when it fails.
build: deps
	@cmake --preset default >/dev/null
	@cmake --build build -j$(JOBS) >build/build.log 2>&1 || { cat build/build.log; exit 1; }

test: build
	@ctest --preset default -j$(JOBS)

# The Windows set (32-bit PE DLLs and EXEs in build-win/bin/) built with
# mingw-w64 and its suite run under Wine; see scripts/test-windows.
test-windows: deps
	@JOBS=$(JOBS) scripts/test-windows

demo: build
	@scripts/demo

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build build-asan -j$(JOBS) >build-asan/build.log 2>&1 || { cat build-asan/build.log; exit 1; }
	@ctest --preset asan -j$(JOBS)

# Every libFuzzer target for FUZZ_SECONDS (default 30 s) each, see
# scripts/fuzz; the targets are listed in fuzz/targets.txt.
FUZZ_SECONDS ?= 30
fuzz: deps
	@JOBS=$(JOBS) scripts/fuzz $(FUZZ_SECONDS)

# The benchmarks and the whole-command timings, see scripts/bench.
bench: deps
	@scripts/bench

clean:
	rm -rf build build-asan build-fuzz build-win

# Installs epsconv and its runtime set under PREFIX (bin/, lib/epsconv/,
# share/thumbnailers/, share/man/man1/), staged under DESTDIR when it is
# set. The list of installed files is kept beside the runtime set, so
# `make uninstall PREFIX=...` removes exactly those files, whatever has
# been built or installed since.
# The manifest names the files as installed (under PREFIX, without DESTDIR).
PREFIX ?= /usr/local
MANIFEST = $(PREFIX)/lib/epsconv/install-manifest.txt
install: build
	@cmake --install build --prefix "$(PREFIX)"
	@{ cat build/install_manifest.txt; echo; echo "$(MANIFEST)"; } | sed '/^$$/d' >"$(DESTDIR)$(MANIFEST)"

# Removes the files `make install` listed for PREFIX (under DESTDIR when
# set), then the runtime folder lib/epsconv/ when it is empty; shared
# folders stay.
uninstall:
	@test -f "$(DESTDIR)$(MANIFEST)" || { echo "no epsconv install manifest at $(DESTDIR)$(MANIFEST)"; exit 1; }
	@while IFS= read -r file; do rm -f -- "$(DESTDIR)$$file" && echo "-- Removed: $(DESTDIR)$$file"; done \
	  <"$(DESTDIR)$(MANIFEST)"
	@rmdir "$(DESTDIR)$(PREFIX)/lib/epsconv" 2>/dev/null || true
