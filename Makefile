# Front door of the project. `make demo` and `make test` each install what
# they need first (scripts/install-deps), then build with CMake presets.
JOBS ?= $(shell nproc)

.PHONY: all deps build native test test-native test-windows demo asan fuzz bench clean install uninstall

all: build

deps:
	@scripts/install-deps

# The build's own output goes to build/build.log and is shown only when it fails.
build: deps
	@cmake --preset default >/dev/null
	@cmake --build build -j$(JOBS) >build/build.log 2>&1 || { cat build/build.log; exit 1; }

test: build
	@ctest --preset default -j$(JOBS)

# The native x86-64 set (build-native/bin/, the 64-bit record layout) and
# its suite, with its outputs compared to the 32-bit build's; see
# scripts/test-native.
native: deps
	@cmake --preset native >/dev/null
	@mkdir -p build-native
	@cmake --build build-native -j$(JOBS) >build-native/build.log 2>&1 || { cat build-native/build.log; exit 1; }

test-native: build
	@JOBS=$(JOBS) scripts/test-native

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
	rm -rf build build-native build-asan build-fuzz build-win

# Installs epsconv and its runtime set under PREFIX (bin/, lib/epsconv/,
# share/thumbnailers/, share/man/man1/), staged under DESTDIR when it is
# set: the native build on an x86-64 system (desktops run thumbnailers in
# sandboxes that refuse 32-bit programs), the 32-bit one elsewhere;
# INSTALL_BUILD=build installs the 32-bit set by hand. The list of
# installed files is kept beside the runtime set, so `make uninstall
# PREFIX=...` removes exactly those files, whatever has been built or
# installed since. The manifest names the files as installed (under
# PREFIX, without DESTDIR).
PREFIX ?= /usr/local
MANIFEST = $(PREFIX)/lib/epsconv/install-manifest.txt
INSTALL_BUILD ?= $(if $(filter x86_64,$(shell uname -m)),build-native,build)
install: $(if $(filter build-native,$(INSTALL_BUILD)),native,build)
	@cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)"
	@{ cat $(INSTALL_BUILD)/install_manifest.txt; echo; echo "$(MANIFEST)"; } | sed '/^$$/d' >"$(DESTDIR)$(MANIFEST)"

# Removes the files `make install` listed for PREFIX (under DESTDIR when
# set), then the runtime folder lib/epsconv/ when it is empty; shared
# folders stay.
uninstall:
	@test -f "$(DESTDIR)$(MANIFEST)" || { echo "no epsconv install manifest at $(DESTDIR)$(MANIFEST)"; exit 1; }
	@while IFS= read -r file; do rm -f -- "$(DESTDIR)$$file" && echo "-- Removed: $(DESTDIR)$$file"; done \
	  <"$(DESTDIR)$(MANIFEST)"
	@rmdir "$(DESTDIR)$(PREFIX)/lib/epsconv" 2>/dev/null || true
