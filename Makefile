# The two commands of the README: `make demo` (the main job) and `make test`.
# Both install what is missing first.

JOBS      ?= $(shell nproc)
PREFIX    ?= $(CURDIR)/install
FUZZ_TIME ?= 60
CTEST      = ctest --output-on-failure --timeout 900 -j$(JOBS)

.PHONY: all deps build test check-format test-release test-asan test-tsan test-package package test-windows windows demo install bench fuzz fuzz-all clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRUMO_WERROR=ON
	cmake --build build -j$(JOBS)

test: check-format test-release test-asan test-tsan test-package test-windows

# Every tracked C++ file laid out as .clang-format says (Debian's clang-format).
check-format: deps
	bash scripts/check-format.sh

test-release: build
	$(CTEST) --test-dir build

# AddressSanitizer with UndefinedBehaviorSanitizer over the unit tests (every folder's
# tests and the parsers'; the whole-system runs go once, in the Release stage). -O1 -g1
# (line tables for the reports) builds in about half the time of -O2 -g.
test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DRUMO_SANITIZE=address;undefined" -DRUMO_BUILD_BENCH=OFF
	cmake --build build-asan -j$(JOBS) --target unit_tests
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) --test-dir build-asan -L '^unit$$'

# ThreadSanitizer over the tests labelled threaded; only their binaries are built.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUMO_SANITIZE=thread -DRUMO_BUILD_BENCH=OFF
	cmake --build build-tsan -j$(JOBS) --target threaded_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(CTEST) --test-dir build-tsan -L threaded

# Debian packages into dist/linux/ from the Release build.
package: build
	bash scripts/install-deps.sh --package
	rm -rf dist/linux build/cpack
	cd build && cpack -G DEB -B $(CURDIR)/build/cpack
	mkdir -p dist/linux && cp build/cpack/*.deb dist/linux/

# The packages installed into this machine and checked, then removed again.
test-package: package
	bash packaging/test-package.sh

# sornrumo.exe cross-built with mingw-w64, and its tests under wine in a
# prefix of build-windows/ (the end-to-end runs use eboard-sim and rumo-server of build/).
test-windows: build
	bash scripts/install-deps.sh --windows
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DRUMO_WERROR=ON -DRUMO_LINUX_BUILD_DIR=$(CURDIR)/build
	cmake --build build-windows -j$(JOBS)
	$(CTEST) --test-dir build-windows

# sornrumo.exe, rumo-server.exe, librumo.dll, sornrumo-setup.exe (NSIS) and a zip, cross-built into dist/windows/
windows:
	bash scripts/install-deps.sh --windows
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DRUMO_WERROR=ON
	cmake --build build-windows -j$(JOBS) --target sornrumo rumo-server rumo
	bash scripts/windows-dist.sh

demo: build
	bash scripts/demo.sh

install: build
	cmake --install build --prefix $(PREFIX)

bench: build
	@for b in build/bench/*/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

# make fuzz NAME=x runs tests/fuzz/fuzz_x.cpp for FUZZ_TIME seconds.
fuzz:
	bash scripts/install-deps.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUMO_FUZZ=ON -DRUMO_BUILD_GUI=OFF
	cmake --build build-fuzz -j$(JOBS) --target fuzz_$(NAME)
	mkdir -p build-fuzz/corpus/$(NAME)
	build-fuzz/tests/fuzz/fuzz_$(NAME) -max_total_time=$(FUZZ_TIME) -rss_limit_mb=1024 -print_final_stats=1 build-fuzz/corpus/$(NAME)

fuzz-all:
	@for f in tests/fuzz/fuzz_*.cpp; do n=$$(basename $$f .cpp); $(MAKE) fuzz NAME=$${n#fuzz_} || exit 1; done

clean:
	rm -rf build build-asan build-tsan build-fuzz build-windows install dist/linux dist/windows
