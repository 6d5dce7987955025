#!/usr/bin/env bash
# Builds Kavrel and runs every test: unit and service tests, then the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# shellcheck source=scripts/postgres.sh
source scripts/postgres.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian packages, made from this build (cpack strips the programs; a release build differs only in its
# compiler flags), checked and installed into a fresh Debian 12 booted with systemd (needs root and the mirror).
rm -rf build/packages
cpack --config build/CPackConfig.cmake -G DEB -B build/packages
packaging/test-install.sh build/packages

# End-to-end: the real service, the client's browser host and Debian's Chromium.
(cd e2e && KAVREL_BUILD_DIR="$PWD/../build" npm test)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVREL_SANITIZE=ON -DKAVREL_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit
