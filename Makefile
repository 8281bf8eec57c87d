# Velkor's everyday commands. Each installs the Debian packages it needs first
# (scripts/deps.sh), then configures and builds with CMake and Ninja.
#
#   make run      build and start Velkor on the demo folder
#   make test     sanitizer build, every test through CTest
#   make bench    optimised build, benchmarks
#   make package  Debian package (.deb)
#   make windows  velkor.exe and the Windows zip in dist/
#   make clean    remove the build folders

JOBS ?= 2
CMAKE := cmake -G Ninja -S .

.PHONY: run test bench package windows clean

run:
	scripts/deps.sh build run
	$(CMAKE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_BUILD_TESTS=OFF
	cmake --build build -j $(JOBS)
	scripts/run.sh

test:
	scripts/deps.sh
	$(CMAKE) -B build-test -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON \
	    -DVELKOR_BUILD_TESTS=ON -DVELKOR_BUILD_BENCH=ON
	cmake --build build-test -j $(JOBS)
	ctest --test-dir build-test --output-on-failure --no-tests=error --timeout 300 -j $(JOBS)

windows:
	scripts/windows.sh

bench:
	scripts/deps.sh build bench
	$(CMAKE) -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=OFF \
	    -DVELKOR_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	if [ -f scripts/bench.sh ]; then bash scripts/bench.sh; fi

package:
	@if [ -f scripts/package.sh ]; then bash scripts/package.sh; \
	else echo "package: scripts/package.sh is not there yet" >&2; exit 1; fi

clean:
	rm -rf build build-test build-bench build-windows build-windows-release build-package dist
