#!/usr/bin/env bash
# Opens the real window under a virtual display and waits until the page has loaded, said "ready" over the
# bridge, received and applied the first screen, and reported it painted over the bridge.
# Usage: window_smoke_test.sh KAVREL_BINARY
set -euo pipefail
binary="$1"
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export KAVREL_TOKEN_STORE=file XDG_STATE_HOME="$work" XDG_CONFIG_HOME="$work"
export KAVREL_SERVICE_ORIGIN="http://127.0.0.1:9"  # the login form needs no service
xvfb-run -a -s "-screen 0 1280x800x24" "$binary" --probe >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 600); do
    if grep -q '^painted' "$work/out"; then
        echo "window smoke test: $(cat "$work/out")"
        exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
echo "window smoke test failed; the client said:" >&2
cat "$work/out" "$work/err" >&2
exit 1
