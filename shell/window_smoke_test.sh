#!/usr/bin/env bash
# Opens the real window under a virtual display and waits until the page has loaded, said "ready" over the
# bridge, received and applied the first screen, and reported it painted over the bridge.
# The virtual display and the client (with its web processes) each run in a session of their own. However the
# script ends (passed, failed, timed out, interrupted), both sessions are ended, and the test fails if any of
# their processes is still alive afterwards.
# Usage: window_smoke_test.sh KAVREL_BINARY
# shellcheck disable=SC2317  # the functions below run from the EXIT trap
set -euo pipefail
binary="$1"
work=$(mktemp -d)
display="" client=""  # the sessions started here; a session's id is its leader's pid

# shellcheck source=scripts/sessions.sh
source "$(dirname "$0")/../scripts/sessions.sh"

cleanup() {
    local status=$? sid
    trap '' INT TERM
    trap - EXIT
    for sid in $client $display; do end_session "$sid" "window smoke test" || status=1; done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export KAVREL_TOKEN_STORE=file XDG_STATE_HOME="$work" XDG_CONFIG_HOME="$work"
export KAVREL_SERVICE_ORIGIN="http://127.0.0.1:9"  # the login form needs no service

start_virtual_display display "$work" || { echo "window smoke test failed" >&2; exit 1; }
export DISPLAY=":$display_number" GDK_BACKEND=x11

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
