#!/usr/bin/env bash
# Checks the kavrel and kavrel-server packages made by scripts/package.sh without the network:
# their contents, modes and conffiles, the maintainer scripts' syntax, the systemd unit, an unpack
# with dpkg into a throwaway root, and the packaged service starting from the packaged settings file.
#
# When debootstrap is installed and a Debian mirror is reachable (KAVREL_CHROOT=0 skips it), it also installs both
# packages with apt into a bookworm chroot and checks the system user and the settings file's owner.
#
#   packaging/test-install.sh [DIR-WITH-DEBS]      (default: build-release/)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
debs="${1:-$root/build-release}"
client_deb="$(ls "$debs"/kavrel_*.deb 2>/dev/null | head -1)"
server_deb="$(ls "$debs"/kavrel-server_*.deb 2>/dev/null | head -1)"
if [ -z "$client_deb" ] || [ -z "$server_deb" ]; then
    echo "test-install: no kavrel_*.deb and kavrel-server_*.deb in $debs (run scripts/package.sh)" >&2
    exit 2
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # check DESCRIPTION COMMAND...
    local what="$1"
    shift
    if "$@" >"$work/check.log" 2>&1; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        sed 's/^/     /' "$work/check.log"
        failures=$((failures + 1))
    fi
}

contents() { dpkg-deb --contents "$1" | awk '{ print $1, $2, $6 }'; }
has_path() { contents "$1" | grep -q " $2\$"; }
has_mode() { contents "$1" | grep -q "^$2 root/root $3\$"; }

echo "== package contents"
for path in ./usr/bin/kavrel ./usr/share/applications/kavrel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/kavrel.svg ./usr/share/metainfo/io.kavrel.Kavrel.metainfo.xml \
    ./usr/share/man/man1/kavrel.1.gz ./usr/share/doc/kavrel/copyright ./usr/share/doc/kavrel/changelog.Debian.gz; do
    check "kavrel holds $path" has_path "$client_deb" "$path"
done
for size in 16 32 48 64 128 256; do
    check "kavrel holds the ${size}px icon" has_path "$client_deb" "./usr/share/icons/hicolor/${size}x${size}/apps/kavrel.png"
done
for path in ./usr/bin/kavrel-server ./lib/systemd/system/kavrel-server.service ./etc/kavrel/kavrel-server.conf \
    ./usr/share/man/man1/kavrel-server.1.gz ./usr/share/doc/kavrel-server/copyright \
    ./usr/share/doc/kavrel-server/changelog.Debian.gz; do
    check "kavrel-server holds $path" has_path "$server_deb" "$path"
done
check "the client package holds no service files" bash -c "! dpkg-deb --contents '$client_deb' | grep -q 'kavrel-server'"
check "the service package holds no client files" bash -c "! dpkg-deb --contents '$server_deb' | grep -qE 'bin/kavrel\$|applications|icons'"
check "the settings file is -rw-r----- root" has_mode "$server_deb" "-rw-r-----" "./etc/kavrel/kavrel-server.conf"
check "the binaries are -rwxr-xr-x root" has_mode "$server_deb" "-rwxr-xr-x" "./usr/bin/kavrel-server"
check "the settings file is a conffile" bash -c "dpkg-deb --info '$server_deb' conffiles | grep -qx /etc/kavrel/kavrel-server.conf"
for script in postinst prerm postrm; do
    check "$script is executable shell" bash -c "dpkg-deb --ctrl-tarfile '$server_deb' | tar -tvf - | grep -q '^-rwxr-xr-x.* ./$script\$'"
done
check "Depends come from the libraries" bash -c "dpkg-deb --field '$server_deb' Depends | grep -q libc6"
check "the client depends on WebKitGTK" bash -c "dpkg-deb --field '$client_deb' Depends | grep -q libwebkitgtk-6.0"

echo "== unpack into a throwaway root"
target="$work/root"
mkdir -p "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/info"
touch "$target/var/lib/dpkg/status"
check "dpkg --root unpacks both packages" \
    dpkg --root="$target" --force-not-root --force-depends --force-bad-path --no-triggers --log=/dev/null \
    --unpack "$client_deb" "$server_deb"
mkdir -p "$work/control"
dpkg-deb --control "$server_deb" "$work/control"
for script in postinst prerm postrm; do
    check "$script parses" sh -n "$work/control/$script"
done
# Unpacked but not configured, dpkg leaves a conffile under its .dpkg-new name.
check "unpacked settings file keeps mode 0640" \
    test "$(stat -c %a "$target/etc/kavrel/kavrel-server.conf.dpkg-new")" = 640
check "dpkg lists the unpacked service files" bash -c \
    "dpkg --root='$target' --listfiles kavrel-server | grep -qx /lib/systemd/system/kavrel-server.service"
check "the desktop file validates" bash -c "! command -v desktop-file-validate >/dev/null || desktop-file-validate '$target/usr/share/applications/kavrel.desktop'"
check "the metainfo validates" bash -c "! command -v appstreamcli >/dev/null || appstreamcli validate --no-net '$target/usr/share/metainfo/io.kavrel.Kavrel.metainfo.xml'"
check "the man pages render" bash -c "for page in '$target'/usr/share/man/man1/*.gz; do zcat \"\$page\" | groff -man -Tutf8 -ww -z || exit 1; done"
if command -v systemd-analyze >/dev/null; then
    # verify wants ExecStart's binary to exist: point it at the unpacked one.
    mkdir -p "$work/unit"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$target/usr/bin/|" "$target/lib/systemd/system/kavrel-server.service" \
        > "$work/unit/kavrel-server.service"
    check "the unit passes systemd-analyze verify" systemd-analyze verify --man=no "$work/unit/kavrel-server.service"
    echo "     $(systemd-analyze security --offline=yes --root="$target" kavrel-server.service 2>/dev/null | tail -1)"
fi

echo "== the packaged service starts from the packaged settings"
config="$work/kavrel-server.conf"
sed "s|^data = .*|data = $work/data|; s|^#listen = .*|listen = 127.0.0.1:0|" "$target/etc/kavrel/kavrel-server.conf.dpkg-new" > "$config"
chmod 0640 "$config"
"$target/usr/bin/kavrel-server" serve --config "$config" > "$work/serve.out" 2> "$work/serve.err" &
server_pid=$!
for _ in $(seq 1 100); do
    grep -q "listening on" "$work/serve.out" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
check "serve --config listens" grep -q "listening on http://127.0.0.1:" "$work/serve.out"
kill -TERM "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""
printf 'data = %s\nlistn = 127.0.0.1:8080\n' "$work/data" > "$config"
check "a misspelt setting stops it with file and line" bash -c \
    "'$target/usr/bin/kavrel-server' serve --config '$config' 2>&1 >/dev/null | grep -q 'kavrel-server.conf:2: unknown setting .listn.'"
printf 'data = %s\ntmdb-api-key = not-for-everyone\n' "$work/data" > "$config"
chmod 0644 "$config"
check "a secret in a world-readable file stops it" bash -c \
    "'$target/usr/bin/kavrel-server' serve --config '$config' 2>&1 >/dev/null | grep -q 'readable by every user'"

if [ "${KAVREL_CHROOT:-1}" = 1 ] && command -v debootstrap >/dev/null \
    && curl -sfI --max-time 10 http://deb.debian.org/debian/ >/dev/null; then
    echo "== install with apt into a bookworm chroot"
    chroot_dir="$work/chroot"
    debootstrap --variant=minbase bookworm "$chroot_dir" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1
    cp "$client_deb" "$server_deb" "$chroot_dir/tmp/"
    # No services start inside the chroot.
    printf '#!/bin/sh\nexit 101\n' > "$chroot_dir/usr/sbin/policy-rc.d"
    chmod 0755 "$chroot_dir/usr/sbin/policy-rc.d"
    check "apt installs both packages" chroot "$chroot_dir" sh -c \
        "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/$(basename "$client_deb") /tmp/$(basename "$server_deb")"
    check "postinst made the system user" chroot "$chroot_dir" getent passwd kavrel
    check "the settings file belongs to root:kavrel, 0640" \
        test "$(chroot "$chroot_dir" stat -c '%U:%G %a' /etc/kavrel/kavrel-server.conf)" = "root:kavrel 640"
    # The service user reads the root:kavrel 0640 settings file; systemd would make /var/lib/kavrel.
    check "the service starts as kavrel from the packaged settings" chroot "$chroot_dir" sh -c \
        "install -d -o kavrel -g kavrel -m 0700 /var/lib/kavrel
         timeout 10 runuser -u kavrel -- kavrel-server serve --config /etc/kavrel/kavrel-server.conf \
             --listen 127.0.0.1:0 > /tmp/serve.out 2>&1
         grep -q 'listening on' /tmp/serve.out || { cat /tmp/serve.out; exit 1; }"
    check "purge removes the user" chroot "$chroot_dir" sh -c \
        "DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kavrel-server && ! getent passwd kavrel"
else
    echo "== chroot install skipped (needs debootstrap and a reachable mirror; KAVREL_CHROOT=0 skips it)"
fi

if [ "$failures" -gt 0 ]; then
    echo "test-install: $failures check(s) failed"
    exit 1
fi
echo "test-install: all checks passed"
