#!/usr/bin/env bash
# Builds a release of Kavrel in build-release/: the Debian packages (scripts/package.sh) and the signed
# user-install bundle with its update manifest (scripts/make-bundle.sh) in build-release/release/.
#
#   KAVREL_RELEASE_KEY=~/.minisign/kavrel.key scripts/release.sh [--notes TEXT] [--base-url URL]
#
# The key is the minisign secret key whose public half is built into the client (the CMake setting
# KAVREL_UPDATE_PUBLIC_KEY); the signature is checked against that built-in key before the release is written.
# Publish by copying build-release/release/* into the service's DATA/releases/ folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-release"
key="${KAVREL_RELEASE_KEY:-}"
if [ -z "$key" ] || [ ! -f "$key" ]; then
    echo "release: set KAVREL_RELEASE_KEY to the minisign secret key of releases" >&2
    exit 2
fi

"$root/scripts/package.sh"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
built_in="$(sed -n 's/^KAVREL_UPDATE_PUBLIC_KEY:STRING=//p' "$build/CMakeCache.txt")"
public_key="$(mktemp)"
trap 'rm -f "$public_key"' EXIT
# The setting holds the public-key file in base64, or its bare key line.
if printf '%s' "$built_in" | base64 -d 2>/dev/null | grep -q '^untrusted comment:'; then
    printf '%s' "$built_in" | base64 -d > "$public_key"
else
    printf 'untrusted comment: kavrel release key\n%s\n' "$built_in" > "$public_key"
fi

"$root/scripts/make-bundle.sh" --program "$build/shell/kavrel" --version "$version" --secret-key "$key" \
    --public-key "$public_key" --out "$build/release" "$@"
ls -1 "$build/release"
