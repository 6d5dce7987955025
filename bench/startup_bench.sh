#!/usr/bin/env bash
# Start-up benchmark: time from start to the login form painted, and the summed memory (PSS) of every process of
# the client (the program and the web view's processes), beside a bare WebKitGTK window loading a static page.
# Prints the medians, their ratios, whether the client's memory is within 0.8 of the bare window's (a goal, printed
# only: the script does not fail on it) and the memory per kind of process.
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
    start_virtual_display display "$state" || { echo "startup bench: no virtual display" >&2; exit 1; }
    export DISPLAY=":$display_number" GDK_BACKEND=x11
fi

# Prints "KIND PSS_KB" for a process and each of its descendants. KIND is "program" for the process itself and the
# name of the executable for the others (WebKitWebProcess, WebKitNetworkProcess, bwrap for the web process's
# sandbox, ...).
tree_pss() {
    local pids=("$1") pid kind pss
    while [ ${#pids[@]} -gt 0 ]; do
        pid=${pids[0]}
        pids=("${pids[@]:1}")
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
            pids+=("$child")
        done
        pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
        [ -n "$pss" ] || continue  # gone meanwhile
        if [ "$pid" = "$1" ]; then
            kind=program
        else
            kind=$(tr '\0' '\n' </proc/"$pid"/cmdline 2>/dev/null | head -n 1 || true)
            kind=${kind##*/}
        fi
        echo "${kind:-unknown} $pss"
    done
}

# Runs one program until it reports "painted", then measures it and ends it. Sets ms, and appends "RUN KIND PSS_KB"
# lines to the file `$1` (the program is the rest of the arguments).
run_number=0
measure() {
    local out="$state/out" record="$1"
    shift
    run_number=$((run_number + 1))
    setsid "$@" >"$out" 2>/dev/null &
    program=$!
    for _ in $(seq 1 300); do
        if grep -q '^painted' "$out"; then break; fi
        sleep 0.05
    done
    ms=$(awk '/^painted/ {print $2; exit}' "$out")
    ms=${ms:-nan}
    sleep 1  # let the web view settle before reading memory
    tree_pss "$program" | sed "s/^/$run_number /" >>"$record"
    end_session "$program" "startup bench"
    program=""
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# The summed PSS (kB) of each run in a record file, one a line.
run_sums() { awk '{sum[$1] += $3} END {for (run in sum) print sum[run]}' "$1"; }
# The median PSS (kB) of one kind of process over the runs of a record file (a run without it counts as 0).
kind_median() { awk -v kind="$2" '{runs[$1]} $2 == kind {sum[$1] += $3} END {for (run in runs) print sum[run] + 0}' "$1" | median; }

client_ms=(); bare_ms=()
: >"$state/client"; : >"$state/bare"
for _ in $(seq 1 "$runs"); do
    measure "$state/client" "$build/shell/kavrel" --probe
    client_ms+=("$ms")
    measure "$state/bare" "$build/bench/bare_webkit"
    bare_ms+=("$ms")
done

cm=$(printf '%s\n' "${client_ms[@]}" | median)
cp=$(run_sums "$state/client" | median)
bm=$(printf '%s\n' "${bare_ms[@]}" | median)
bp=$(run_sums "$state/bare" | median)
if compgen -G '/dev/dri/renderD*' >/dev/null; then gpu="GPU render node: $(echo /dev/dri/renderD*)"; else gpu="no GPU render node under /dev/dri"; fi

printf 'start-up benchmark, median of %s runs (%s)\n' "$runs" "$gpu"
printf '%-28s %12s %14s\n' "" "painted (ms)" "PSS sum (MiB)"
awk -v cm="$cm" -v cp="$cp" -v bm="$bm" -v bp="$bp" 'BEGIN {
    printf "%-28s %12s %14.1f\n", "kavrel (login form)", cm, cp / 1024
    printf "%-28s %12s %14.1f\n", "bare WebKitGTK page", bm, bp / 1024
    printf "%-28s %12.2f %14.2f\n", "ratio kavrel / bare", cm / bm, cp / bp
    ratio = sprintf("%.2f", cp / bp)
    printf "memory at the login form %s 0.8 of the bare window (ratio %s)\n", (ratio + 0 <= 0.8) ? "within" : "NOT within", ratio
}'

# Per kind of process: the median over the runs of each kind, so these need not add up to the medians above.
printf '\n%-28s %12s %14s\n' "PSS by process (MiB, median)" "kavrel" "bare"
# The program first, then the other kinds by their memory, largest first.
others=$(awk '$2 != "program" {sum[$2] += $3} END {for (kind in sum) print sum[kind], kind}' "$state/client" "$state/bare" |
    sort -nr | awk '{print $2}')
for kind in program $others; do
    awk -v kind="$kind" -v c="$(kind_median "$state/client" "$kind")" -v b="$(kind_median "$state/bare" "$kind")" \
        'BEGIN {printf "%-28s %12.1f %14.1f\n", kind, c / 1024, b / 1024}'
done
