#!/usr/bin/env bash
# Makes the signed user-install bundle of one client program and the update manifest that offers it.
#
#   scripts/make-bundle.sh --program PATH --version X.Y.Z --secret-key FILE --out DIR
#                          [--public-key FILE] [--notes TEXT] [--base-url URL]
#
# DIR receives:
#   kavrel-X.Y.Z-linux-ARCH.tar.gz          the folder kavrel/ with the program, the bundle marker, install.sh,
#                                           the menu entry and the icon
#   kavrel-X.Y.Z-linux-ARCH.tar.gz.minisig  its minisign signature (minisign asks for the key's password); its trusted
#                                           comment "kavrel X.Y.Z linux-ARCH" binds it to this release: the client
#                                           installs it only as the version and platform it names
#   latest.json                             the manifest: version, notes, date and the entry "linux-ARCH-tar";
#                                           the download is named relative to the manifest unless --base-url
# With --public-key the signature is checked against it before anything is written to DIR. Copy DIR's files
# into the service's DATA/releases/ folder to publish the release.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="" version="" secret_key="" public_key="" out="" notes="" base_url=""
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program="$2" ;;
        --version) version="$2" ;;
        --secret-key) secret_key="$2" ;;
        --public-key) public_key="$2" ;;
        --out) out="$2" ;;
        --notes) notes="$2" ;;
        --base-url) base_url="$2" ;;
        *) echo "make-bundle: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
if [ -z "$program" ] || [ -z "$version" ] || [ -z "$secret_key" ] || [ -z "$out" ]; then
    sed -n '2,17p' "$0" >&2
    exit 2
fi
[ -x "$program" ] || { echo "make-bundle: $program is not a program" >&2; exit 1; }
if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]]; then
    echo "make-bundle: $version is not a version (X.Y.Z)" >&2
    exit 2
fi
reported="$("$program" --version)"
if [ "$reported" != "kavrel $version" ]; then
    echo "make-bundle: the program says \"$reported\", not kavrel $version" >&2
    exit 1
fi

arch="$(uname -m)"
name="kavrel-$version-linux-$arch.tar.gz"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

folder="$work/kavrel"
mkdir -p "$folder"
# The bundle ships the program without its debugging sections.
strip --strip-unneeded -o "$folder/kavrel" "$program"
chmod 0755 "$folder/kavrel"
printf '%s\n' "$version" > "$folder/.kavrel-bundle"
install -m 0755 "$root/packaging/bundle/install.sh" "$folder/install.sh"
install -m 0644 "$root/packaging/kavrel.desktop" "$root/packaging/kavrel.svg" "$folder/"

# The same files give the same archive: sorted names, no owners, one time stamp, gzip without name or time.
stamp="${SOURCE_DATE_EPOCH:-$(date +%s)}"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$work" -cf - kavrel | gzip -9n > "$work/$name"
minisign -S -s "$secret_key" -m "$work/$name" -x "$work/$name.minisig" -t "kavrel $version linux-$arch" >/dev/null
if [ -n "$public_key" ]; then
    minisign -V -q -p "$public_key" -m "$work/$name" -x "$work/$name.minisig" \
        || { echo "make-bundle: the signature does not match $public_key" >&2; exit 1; }
fi

url="$name"
if [ -n "$base_url" ]; then url="${base_url%/}/$name"; fi
pub_date="$(date -u -d "@$stamp" +%Y-%m-%dT%H:%M:%SZ)"
KAVREL_VERSION="$version" KAVREL_NOTES="$notes" KAVREL_DATE="$pub_date" KAVREL_URL="$url" \
KAVREL_KEY="linux-$arch-tar" KAVREL_SIGNATURE="$(base64 -w0 "$work/$name.minisig")" python3 -c '
import json, os
e = os.environ
print(json.dumps({"version": e["KAVREL_VERSION"], "notes": e["KAVREL_NOTES"], "pub_date": e["KAVREL_DATE"],
                  "platforms": {e["KAVREL_KEY"]: {"url": e["KAVREL_URL"], "signature": e["KAVREL_SIGNATURE"]}}},
                 indent=2, ensure_ascii=False))' > "$work/latest.json"

mkdir -p "$out"
mv "$work/$name" "$work/$name.minisig" "$out/"
mv "$work/latest.json" "$out/latest.json"
echo "$out/$name"
