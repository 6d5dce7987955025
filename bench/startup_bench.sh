#!/usr/bin/env bash
# Start-up benchmark: time from start to the login form painted, and the summed memory (PSS) of every process of
# the client (the program and the web view's processes), beside a bare WebKitGTK window loading a static page.
# Runs under a virtual display of its own when DISPLAY is not set. Each program and the virtual display run in a
# session of their own; every one of them is ended when the script ends, however it ends (it fails if any of
# their processes is still alive afterwards). Usage: bench/startup_bench.sh [BUILD_DIR] [RUNS]
# shellcheck disable=SC2317  # the functions below run from the EXIT trap
set -euo pipefail
build="${1:-build}"
runs="${2:-5}"

state=$(mktemp -d)
display="" program=""  # the sessions started here and not ended yet; a session's id is its leader's pid

# shellcheck source=scripts/sessions.sh
source "$(dirname "$0")/../scripts/sessions.sh"

cleanup() {
    local status=$? sid
    trap '' INT TERM
    trap - EXIT
    for sid in $program $display; do end_session "$sid" "startup bench" || status=1; done
    rm -rf "$state"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export KAVREL_TOKEN_STORE=file XDG_STATE_HOME="$state" XDG_CONFIG_HOME="$state"
export KAVREL_SERVICE_ORIGIN="http://127.0.0.1:9"  # nothing listens: the login form needs no service

if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display number itself and writes it to fd 3 once it accepts clients.
    setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$state/display" 2>"$state/xvfb" &
    display=$!
    for _ in $(seq 1 300); do
        if [ -s "$state/display" ] || ! kill -0 "$display" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if [ ! -s "$state/display" ]; then
        echo "startup bench: no virtual display" >&2
        cat "$state/xvfb" >&2
        exit 1
    fi
    read -r number <"$state/display"
    export DISPLAY=":$number" GDK_BACKEND=x11
fi

# Prints the summed PSS (kB) of a process and all its descendants.
tree_pss() {
    local pids=("$1") all=() pid total=0
    while [ ${#pids[@]} -gt 0 ]; do
        pid=${pids[0]}
        pids=("${pids[@]:1}")
        all+=("$pid")
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
            pids+=("$child")
        done
    done
    for pid in "${all[@]}"; do
        local pss
        pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
        total=$((total + ${pss:-0}))
    done
    echo "$total"
}

# Runs one program until it reports "painted", then measures it and ends it. Sets ms and pss (kB).
measure() {
    local out="$state/out"
    setsid "$@" >"$out" 2>/dev/null &
    program=$!
    for _ in $(seq 1 300); do
        if grep -q '^painted' "$out"; then break; fi
        sleep 0.05
    done
    ms=$(awk '/^painted/ {print $2; exit}' "$out")
    ms=${ms:-nan}
    sleep 1  # let the web view settle before reading memory
    pss=$(tree_pss "$program")
    end_session "$program" "startup bench"
    program=""
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

client_ms=(); client_pss=(); bare_ms=(); bare_pss=()
for _ in $(seq 1 "$runs"); do
    measure "$build/shell/kavrel" --probe
    client_ms+=("$ms"); client_pss+=("$pss")
    measure "$build/bench/bare_webkit"
    bare_ms+=("$ms"); bare_pss+=("$pss")
done

cm=$(printf '%s\n' "${client_ms[@]}" | median)
cp=$(printf '%s\n' "${client_pss[@]}" | median)
bm=$(printf '%s\n' "${bare_ms[@]}" | median)
bp=$(printf '%s\n' "${bare_pss[@]}" | median)

printf 'start-up benchmark, median of %s runs\n' "$runs"
printf '%-28s %12s %14s\n' "" "painted (ms)" "PSS sum (MiB)"
awk -v cm="$cm" -v cp="$cp" -v bm="$bm" -v bp="$bp" 'BEGIN {
    printf "%-28s %12s %14.1f\n", "kavrel (login form)", cm, cp / 1024
    printf "%-28s %12s %14.1f\n", "bare WebKitGTK page", bm, bp / 1024
    printf "%-28s %12.2f %14.2f\n", "ratio kavrel / bare", cm / bm, cp / bp
}'
