#!/usr/bin/env bash
# Builds Kavrel and runs every test: unit and service tests, the end-to-end tests in Chromium, the packages
# installed into Debian 12, and the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Ends with the minutes each stage took, also when a stage failed or the run was interrupted.
# shellcheck disable=SC2317  # finish runs from the EXIT trap
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/stages.sh
source scripts/stages.sh
# shellcheck source=scripts/sessions.sh
source scripts/sessions.sh

jobs=$(nproc)
e2e_session=""
packages_pid=""
packages_log="build/packages/test-install.log"
base_pid=""
base_log="build/test-install-base.log"
postgres_started=""
finish() {
    local status=$?
    trap '' INT TERM
    trap - EXIT
    if [ -n "$e2e_session" ]; then end_session "$e2e_session" "end-to-end tests" || status=1; fi
    if [ -n "$base_pid" ]; then end_session "$base_pid" "the package test's base system" || status=1; fi
    if [ -n "$packages_pid" ]; then
        # The package test ends its container, display and client itself when told to stop.
        kill -TERM "$packages_pid" 2>/dev/null || true
        wait "$packages_pid" 2>/dev/null || true
        echo "--- the package test was stopped; what it printed:"
        cat "$packages_log" 2>/dev/null || true
    fi
    if [ -n "$postgres_started" ]; then stop_test_postgres; fi
    print_stage_summary "$status"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stage "setup"
scripts/setup.sh
# shellcheck source=scripts/postgres.sh
source scripts/postgres.sh
postgres_started="$KAVREL_POSTGRES_STARTED"

# The package test's Debian 12 base system (made once and kept in the cache) is made while the build runs, in a
# session of its own: it waits mostly on the mirror. The package test takes it from the cache, or makes it itself
# when this failed.
mkdir -p build
if [ "${KAVREL_CHROOT:-1}" != 0 ]; then
    setsid packaging/test-install.sh --base-only >"$base_log" 2>&1 &
    base_pid=$!
fi

# Debug information as line tables only (-g1): backtraces and sanitizer reports still name files and lines, and
# the build takes about a third less time than with full debug information.
stage "build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j "$jobs"

stage "tests"
ctest --test-dir build --output-on-failure -j "$jobs"

# End-to-end: the real service, the client's browser host and Debian's Chromium. The suite runs in a session of
# its own, so that whatever it started is ended however it ends.
stage "end-to-end"
(cd e2e && KAVREL_BUILD_DIR="$PWD/../build" exec setsid npm test) &
e2e_session=$!
wait "$e2e_session"
e2e_session=""

# The Debian packages, made from this build (cpack strips the programs; a release build differs only in its
# compiler flags), checked and installed into a fresh Debian 12 booted with systemd (needs root and the mirror).
# Installing waits mostly on the mirror and the disk, so it runs beside the sanitizer build.
stage "packages made"
rm -rf build/packages
cpack --config build/CPackConfig.cmake -G DEB -B build/packages
packages_started=$SECONDS
packaging/test-install.sh build/packages >"$packages_log" 2>&1 &
packages_pid=$!

# The sanitizer tree builds only what its tests need: the executables of the tests labelled "unit". It is built
# with clang, which compiles it in half the time gcc takes and checks the code against a second compiler's warnings.
stage "sanitizer build (packages installing beside it)"
# A tree configured with another compiler is started afresh: cmake would reset its cache and drop these options.
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' build-asan/CMakeCache.txt; then
    rm -rf build-asan
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DKAVREL_SANITIZE=ON -DKAVREL_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs" --target kavrel_unit_tests

stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

stage "packages installed"
if [ -n "$base_pid" ]; then
    wait "$base_pid" || true
    base_pid=""
    cat "$base_log"
fi
packages_status=0
wait "$packages_pid" || packages_status=$?
packages_pid=""
cat "$packages_log"
echo "the package test took $(minutes "$((SECONDS - packages_started))")"
exit "$packages_status"
