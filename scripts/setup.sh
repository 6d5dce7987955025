#!/usr/bin/env bash
# Installs every build, test and run dependency of Kavrel from Debian's packages.
# Safe to run again: it only asks apt for what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates ccache mold clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev python3-jsonschema
    nlohmann-json3-dev libboost1.81-dev libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev libexpat1-dev
    libsoci-dev libsqlite3-dev libpq-dev postgresql
    libsodium-dev libcurl4-openssl-dev libsecret-1-dev libarchive-dev libvips-dev
    libhowardhinnant-date-dev tzdata
    minisign wrk curl openssl
    libgtk-4-dev libwebkitgtk-6.0-dev libsoup-3.0-dev
    xvfb xauth chromium fonts-noto-color-emoji fonts-noto-cjk
    desktop-file-utils librsvg2-bin appstream lintian debootstrap systemd-container
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node.js and npm drive the end-to-end tests; the machine may bring its own.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends nodejs npm
fi

# The npm packages of the end-to-end tests and of the browser benchmarks, exactly as their lock files give them.
for npm_dir in "$(dirname "$0")/../e2e" "$(dirname "$0")/../bench/web"; do
    if [ ! -d "$npm_dir/node_modules" ] || [ "$npm_dir/package-lock.json" -nt "$npm_dir/node_modules/.package-lock.json" ]; then
        (cd "$npm_dir" && npm ci --no-audit --no-fund)
    fi
done
