#!/usr/bin/env bash
# Builds Kavrel and runs it: the reference service with demo data on 127.0.0.1, and the client pointed at it
# (a window when a display exists, otherwise the browser host, whose address is printed). The import tool talks to
# local stand-ins for AniList, TMDB and the translator, so the demo needs no network and no TMDB key.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kavrel kavrel-server kavrel-fake-catalogues

data="${KAVREL_DATA:-$PWD/.kavrel-demo}"
port="${KAVREL_PORT:-8080}"
server_binary=build/server/kavrel-server
client_binary=build/shell/kavrel

if [ ! -f "$data/kavrel.db" ]; then
    echo "Creating the demo database in $data; the demo accounts:"
    "$server_binary" seed-demo --data "$data"
else
    echo "Using the demo database in $data ($server_binary seed-demo --data $data prints fresh passwords)."
fi

fakes_port="${KAVREL_FAKES_PORT:-8091}"
anilist_port=$fakes_port tmdb_port=$((fakes_port + 1)) translate_port=$((fakes_port + 2))
build/server/kavrel-fake-catalogues --anilist-port "$anilist_port" --tmdb-port "$tmdb_port" \
    --translate-port "$translate_port" >/dev/null &
fakes=$!
trap 'kill "$fakes" 2>/dev/null || true' EXIT INT TERM

KAVREL_TMDB_API_KEY=fake-tmdb-key "$server_binary" serve --data "$data" --listen "127.0.0.1:$port" \
    --anilist-url "http://127.0.0.1:$anilist_port/" --tmdb-url "http://127.0.0.1:$tmdb_port" \
    --tmdb-image-base "http://127.0.0.1:$tmdb_port/t/p/w500" --translate-url "http://127.0.0.1:$translate_port" \
    --cover-hosts 127.0.0.1 --allow-loopback-covers &
server=$!
trap 'kill "$server" "$fakes" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 1 100); do
    if curl -fsS "http://127.0.0.1:$port/api/v1/health" >/dev/null 2>&1; then
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "kavrel-server did not start" >&2
        exit 1
    fi
    sleep 0.1
done

export KAVREL_SERVICE_ORIGIN="http://127.0.0.1:$port"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$client_binary"
else
    echo "No display: open the address below in a browser."
    "$client_binary" --serve
fi
