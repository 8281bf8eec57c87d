# Velkor's everyday commands. Each installs the Debian packages it needs
# (scripts/deps.sh), then runs a CMake workflow preset (CMakePresets.json);
# everything is built under build/<preset>.
#
#   make run      build and start Velkor on the demo folder
#   make test     every test: Linux (with the sanitizers; the threads' tests
#                 also with ThreadSanitizer), then Windows under Wine
#   make bench    optimised build, benchmarks
#   make package  the Debian package
#   make windows  velkor.exe and the Windows downloads (zip and installer)
#   make clean    remove build/

.PHONY: run test bench package windows clean

run:
	scripts/deps.sh build run
	cmake --workflow --preset dev
	scripts/run.sh

# The Linux workflow first (it tests the Debian package, so that is made
# before it), then the tests of the threads again under ThreadSanitizer (a
# build of their own), then the Windows one, whose Qt is built once per
# machine; the run fails if any fails. At the end, every test case that was
# skipped.
test:
	scripts/deps.sh build test package windows
	status=0; \
	{ cmake --workflow --preset package && cmake --workflow --preset test; } || status=1; \
	cmake --workflow --preset tsan || status=1; \
	{ scripts/qt-windows.sh && cmake --workflow --preset windows && \
	  cmake --workflow --preset windows-test; } || status=1; \
	scripts/skipped.sh build/test build/tsan build/windows-test || status=1; \
	exit $$status

bench:
	scripts/deps.sh build bench
	cmake --workflow --preset bench
	scripts/bench.sh

package:
	scripts/deps.sh build package
	cmake --workflow --preset package
	@ls "$(CURDIR)"/build/package/velkor_*.deb

windows:
	scripts/deps.sh windows
	scripts/qt-windows.sh
	cmake --workflow --preset windows
	@ls "$(CURDIR)"/build/windows/velkor-*-windows-x86_64.zip \
	    "$(CURDIR)"/build/windows/velkor-*-windows-x86_64-setup.exe

clean:
	rm -rf build
