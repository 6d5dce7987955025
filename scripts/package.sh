#!/usr/bin/env bash
# Builds the Debian packages kavrel (the client) and kavrel-server (the service) from one Release build
# in build-release/ and prints the paths of the .deb files.
#
#   scripts/package.sh            configure, build both programs, run cpack
#   JOBS=1 scripts/package.sh     build with fewer parallel jobs (default: all cores)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-release"
jobs="${JOBS:-$(nproc)}"

# Debian's hardening flags (stack protector, fortified functions, full RELRO), as a package build would set them.
# Without -g: the packages ship stripped binaries.
cxxflags="$(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /') $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DKAVREL_BUILD_BENCH=OFF \
    -DKAVREL_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs" --target kavrel kavrel-server kavrel-package-files

(cd "$build" && cpack -G DEB)
ls -1 "$build"/*.deb
