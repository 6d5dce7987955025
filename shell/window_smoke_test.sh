#!/usr/bin/env bash
# Opens the real window under a virtual display.
# - Without a check: waits until the page has loaded, said "ready" over the bridge, received and applied the first
#   screen, and reported it painted over the bridge.
# - With --check-controls: checks what only the window's engine shows (see shell/control_check.h): in the dark
#   default skin and in the light one, a select is drawn in the skin's colours with readable text, and the
#   program's questions open as the interface's own dialog, never as the engine's script dialog.
# The virtual display and the client (with its web processes) each run in a session of their own. However the
# script ends (passed, failed, timed out, interrupted), both sessions are ended, and the test fails if any of
# their processes is still alive afterwards.
# Usage: window_smoke_test.sh KAVREL_BINARY [--check-controls]
# shellcheck disable=SC2317  # the functions below run from the EXIT trap
set -euo pipefail
binary="$1"
check="${2:-}"
work=$(mktemp -d)
display="" client=""  # the sessions started here; a session's id is its leader's pid

# shellcheck source=scripts/sessions.sh
source "$(dirname "$0")/../scripts/sessions.sh"

cleanup() {
    local status=$? sid
    trap '' INT TERM
    trap - EXIT
    for sid in $client $display; do end_session "$sid" "window test" || status=1; done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export KAVREL_TOKEN_STORE=file XDG_STATE_HOME="$work" XDG_CONFIG_HOME="$work"
export KAVREL_SERVICE_ORIGIN="http://127.0.0.1:9"  # the login form needs no service

start_virtual_display display "$work" || { echo "window test failed" >&2; exit 1; }
export DISPLAY=":$display_number" GDK_BACKEND=x11

if [ "$check" != "--check-controls" ]; then
    setsid "$binary" --probe >"$work/out" 2>"$work/err" &
    client=$!
    for _ in $(seq 1 600); do
        if grep -q '^painted' "$work/out"; then
            echo "window smoke test: $(cat "$work/out")"
            exit 0
        fi
        if ! kill -0 "$client" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "window smoke test failed; the client said:" >&2
    cat "$work/out" "$work/err" >&2
    exit 1
fi

setsid "$binary" --check-controls >"$work/out" 2>"$work/err" &
client=$!
for _ in $(seq 1 600); do
    if [ "$(grep -c '^controls ' "$work/out")" -ge 2 ] || ! kill -0 "$client" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
cat "$work/out"
# Each line: controls SKIN select-luminance L text-contrast C dialog D script-dialogs N
if ! awk '
    /^controls / {
        seen++
        dark = ($2 != "clean_light")
        if (dark && $4 >= 0.2) { print "the select is drawn light in the dark skin " $2; bad = 1 }
        if (!dark && $4 <= 0.6) { print "the select is drawn dark in the light skin"; bad = 1 }
        if ($6 < 4.5) { print "the select text is not readable in " $2 " (contrast " $6 ")"; bad = 1 }
        if ($8 != "in-page") { print "a question did not open as the interface dialog"; bad = 1 }
        if ($10 != 0) { print "the page opened " $10 " script dialogs"; bad = 1 }
    }
    END { if (seen != 2) { print "no report for both skins"; bad = 1 } exit bad }' "$work/out" >&2; then
    echo "window controls test failed; the client said:" >&2
    cat "$work/err" >&2
    exit 1
fi
echo "window controls test: passed"
