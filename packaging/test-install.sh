#!/usr/bin/env bash
# Checks the kavrel and kavrel-server packages: first without the network their contents, modes and
# conffiles, the maintainer scripts' syntax, the systemd unit, an unpack with dpkg into a throwaway root,
# and the packaged service starting from the packaged settings file.
#
# Then, in a fresh Debian 12 made with debootstrap and booted with systemd-nspawn: apt installs both
# packages with their dependencies from Debian's mirror; the desktop entry's command starts the client,
# which paints its login form on a virtual display; `systemctl start kavrel-server` serves the API at the
# address of /etc/kavrel/kavrel-server.conf; apt purges both packages and the dependencies they pulled in,
# and no file is left behind. This part needs root, debootstrap, systemd-nspawn (systemd-container), Xvfb
# and a reachable mirror, and fails without them; KAVREL_CHROOT=0 skips it.
#
#   packaging/test-install.sh [DIR-WITH-DEBS]      (default: build-release/)
#   packaging/test-install.sh --base-only          only make the base system in the cache, if it is not there
#                                                  (scripts/test.sh does so while it builds)
#
#   KAVREL_CHROOT=0            skip the part in Debian 12
#   KAVREL_DEBIAN_MIRROR=URL   the Debian mirror (default: http://deb.debian.org/debian)
#   KAVREL_CACHE_DIR=DIR       where the base system and the downloaded packages are kept
#                              (default: ~/.cache/kavrel; the part in Debian 12 uses DIR/test-install)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
base_only=""
if [ "${1:-}" = --base-only ]; then
    base_only=1
else
    debs="${1:-$root/build-release}"
    client_deb="$(ls "$debs"/kavrel_*.deb 2>/dev/null | head -1)"
    server_deb="$(ls "$debs"/kavrel-server_*.deb 2>/dev/null | head -1)"
    if [ -z "$client_deb" ] || [ -z "$server_deb" ]; then
        echo "test-install: no kavrel_*.deb and kavrel-server_*.deb in $debs (run scripts/package.sh)" >&2
        exit 2
    fi
fi

# shellcheck source=scripts/sessions.sh
source "$root/scripts/sessions.sh"

work="$(mktemp -d)"
server_pid=""
xvfb="" client="" container=""  # sessions started below and not ended yet
cleanup() {
    local status=$? sid
    trap '' INT TERM
    trap - EXIT
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    # Ending systemd-nspawn ends its container: a booted one shuts down, any other is killed.
    for sid in $client $container $xvfb; do end_session "$sid" "test-install" || status=1; done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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

if [ -z "$base_only" ]; then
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
    check "the client recommends a CJK font" bash -c "dpkg-deb --field '$client_deb' Recommends | grep -qw fonts-noto-cjk"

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
fi

# --- A fresh Debian 12 with systemd, booted in a container ------------------------------------------------------
# The base system is debootstrap's minbase of bookworm with systemd as init, bookworm's security and point-release
# updates in its sources and a desktop user. It is made once and kept as a tarball in the cache (remade after 30
# days); the packages apt downloads are kept there too, so a repeated run downloads nothing but the indexes.
# KAVREL_CHROOT=0 skips this part; otherwise it runs and fails when it cannot (no debootstrap, systemd-nspawn or
# mirror), as CI expects.
if [ "${KAVREL_CHROOT:-1}" = 0 ]; then
    echo "== bookworm install skipped (KAVREL_CHROOT=0)"
else
    echo "== install with apt into a fresh bookworm"
    mirror="${KAVREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"  # and $mirror-security for the security updates
    for tool in debootstrap systemd-nspawn nsenter Xvfb; do
        command -v "$tool" >/dev/null || { echo "test-install: $tool is missing (scripts/setup.sh installs it; KAVREL_CHROOT=0 skips this part)" >&2; exit 2; }
    done
    if ! curl -sfI --max-time 10 "$mirror/dists/bookworm/InRelease" >/dev/null; then
        echo "test-install: the Debian mirror $mirror is not reachable (KAVREL_CHROOT=0 skips this part)" >&2
        exit 2
    fi
    cache="${KAVREL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kavrel}/test-install"
    base_tar="$cache/bookworm-base-1.tar"
    mkdir -p "$cache/archives/partial"
    sysroot="$work/sysroot"
    machine="kavrel-test-$$"
    # The container's own /proc, /dev, /run and /tmp are mounted by systemd-nspawn in a mount namespace of its
    # own: nothing is ever mounted under $sysroot on this side, so removing $work stays safe.
    nspawn() { systemd-nspawn --quiet --keep-unit --register=no --machine="$machine" --directory="$sysroot" "$@"; }
    apt_in_root() { nspawn --bind="$cache/archives:/var/cache/apt/archives" --setenv=DEBIAN_FRONTEND=noninteractive "$@"; }

    # Boots the system in $sysroot with systemd as PID 1 and a network of its own (loopback only), waits until
    # systemd has started everything, and sets init (its PID on this side) and boot_state.
    boot() {
        setsid systemd-nspawn --quiet --keep-unit --register=no --machine="$machine" --directory="$sysroot" \
            --boot --private-network --console=pipe >"$work/boot.log" 2>&1 </dev/null &
        container=$!
        init="" boot_state=""
        for _ in $(seq 1 1200); do
            if [ -z "$init" ]; then init="$(pgrep --parent "$container" --exact systemd || true)"; fi
            # Empty until systemd answers on its socket.
            if [ -n "$init" ]; then boot_state="$(nsenter --target "$init" --all systemctl is-system-running 2>/dev/null || true)"; fi
            case "$boot_state" in initializing | starting | "") ;; *) break ;; esac
            kill -0 "$container" 2>/dev/null || break
            sleep 0.1
        done
        if [ -z "$boot_state" ]; then
            echo "test-install: systemd did not come up in the container" >&2
            cat "$work/boot.log" >&2
            exit 1
        fi
    }
    # Shuts the container down (systemd-nspawn asks its systemd to power off on TERM).
    shut_down() {
        end_session "$container" "the container" || failures=$((failures + 1))
        container=""
    }

    exec 9>"$cache/lock"
    flock 9
    if [ -z "$(find "$base_tar" -mtime -30 2>/dev/null)" ]; then
        echo "     making the base system (once; kept in $base_tar)"
        debootstrap --variant=minbase --include=systemd-sysv bookworm "$sysroot" "$mirror" >"$work/debootstrap.log" 2>&1 ||
            { tail -20 "$work/debootstrap.log" >&2; exit 1; }
        printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s-security bookworm-security main\n' \
            "$mirror" "$mirror" "$mirror" > "$sysroot/etc/apt/sources.list"
        apt_in_root sh -c 'apt-get update -q && apt-get upgrade -y -q && apt-get clean &&
            useradd --create-home --shell /bin/bash desktop' >"$work/base.log" 2>&1 ||
            { tail -20 "$work/base.log" >&2; exit 1; }
        # One boot, so that what systemd writes on a first boot (timer stamps, logind's folder) is in the base.
        boot
        shut_down
        tar --create --file="$base_tar.new" --directory="$sysroot" --numeric-owner --xattrs --xattrs-include='*' .
        mv "$base_tar.new" "$base_tar"
        rm -rf "$sysroot"
    fi
    if [ -n "$base_only" ]; then
        echo "test-install: the base system is in $base_tar"
        exit 0
    fi
    mkdir "$sysroot"
    tar --extract --file="$base_tar" --directory="$sysroot" --numeric-owner --xattrs --xattrs-include='*'

    # The paths of the fresh system, to compare with what is left after the purge. Left out: the kernel's and the
    # runtime file systems and /tmp (the container's own), the package manager's databases and caches (they record
    # the purge), and the logs of apt, dpkg and the journal.
    snapshot() {
        (cd "$sysroot" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
            -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache/apt -o -path ./var/log/journal \
            -o -path ./var/log/apt -o -path ./var/log/dpkg.log -o -path ./var/log/alternatives.log \) -prune -o -print) |
            LC_ALL=C sort > "$1"
    }
    snapshot "$work/paths.before"

    mkdir "$work/debs"
    cp "$client_deb" "$server_deb" "$work/debs/"
    # Recommends left out: those of the libraries add nothing of ours and would double the time.
    check "apt installs both packages" apt_in_root --bind-ro="$work/debs:/srv/kavrel-debs" sh -c \
        "apt-get update -q && apt-get install -y -q --no-install-recommends /srv/kavrel-debs/$(basename "$client_deb") \
            /srv/kavrel-debs/$(basename "$server_deb") && apt-get autoclean -q"
    rmdir "$sysroot/srv/kavrel-debs" 2>/dev/null || true  # the mount point nspawn made
    flock --unlock 9  # held from making the base up to here: apt of another run would find the archives locked
    check "postinst made the system user" chroot "$sysroot" getent passwd kavrel
    check "the settings file belongs to root:kavrel, 0640" \
        test "$(chroot "$sysroot" stat -c '%U:%G %a' /etc/kavrel/kavrel-server.conf)" = "root:kavrel 640"
    check "postinst enabled the unit" test -L "$sysroot/etc/systemd/system/multi-user.target.wants/kavrel-server.service"

    echo "== the desktop entry starts the client"
    desktop_file="$sysroot/usr/share/applications/kavrel.desktop"
    # Exec without its field codes (%f, %U, ...), which a launcher replaces with files; none are given here.
    exec_line="$(sed -n 's/^Exec=//p' "$desktop_file" | head -1 | sed 's/ *%[fFuUdDnNickvm]//g')"
    icon="$(sed -n 's/^Icon=//p' "$desktop_file" | head -1)"
    check "the entry's icon $icon is installed" test -e "$sysroot/usr/share/icons/hicolor/48x48/apps/$icon.png"
    start_virtual_display xvfb "$work" || exit 1
    number=$display_number
    # The desktop user runs the entry's command inside the installed system, on the display's socket; no
    # service answers at the origin, and the login form needs none. Its settings and state go to the
    # container's /tmp.
    setsid systemd-nspawn --quiet --keep-unit --register=no --machine="$machine" --directory="$sysroot" \
        --private-network --bind-ro="/tmp/.X11-unix/X$number" --user=desktop --chdir=/home/desktop \
        --setenv=DISPLAY=":$number" --setenv=GDK_BACKEND=x11 --setenv=KAVREL_TOKEN_STORE=file \
        --setenv=XDG_STATE_HOME=/tmp/kavrel --setenv=XDG_CONFIG_HOME=/tmp/kavrel \
        --setenv=KAVREL_SERVICE_ORIGIN=http://127.0.0.1:9 \
        sh -c "exec $exec_line --probe" >"$work/client.out" 2>&1 </dev/null &
    client=$!
    for _ in $(seq 1 600); do
        if grep -q '^painted' "$work/client.out" || ! kill -0 "$client" 2>/dev/null; then break; fi
        sleep 0.1
    done
    check "Exec=$exec_line starts the client, which paints its login form" \
        bash -c "grep -q '^painted' '$work/client.out' || { cat '$work/client.out'; exit 1; }"
    end_session "$client" "the client" || failures=$((failures + 1))
    client=""
    end_session "$xvfb" "Xvfb" || failures=$((failures + 1))
    xvfb=""

    echo "== systemd runs the service"
    # bookworm's systemd runs the unit exactly as on a server, and its port cannot clash with anything here.
    boot
    inside() { nsenter --target "$init" --all "$@"; }
    echo "     systemd $(inside systemctl --version | head -1 | cut -d' ' -f2) booted the container: $boot_state"
    check "the container's systemd is up" test "$boot_state" = running -o "$boot_state" = degraded
    check "the installed unit passes systemd-analyze verify" inside systemd-analyze verify --man=no kavrel-server.service
    check "the enabled unit started at boot" inside systemctl is-active --quiet kavrel-server
    inside systemctl stop kavrel-server
    check "systemctl start kavrel-server" inside systemctl start kavrel-server
    invocation="$(inside systemctl show --property=InvocationID --value kavrel-server)"
    url=""
    for _ in $(seq 1 100); do
        url="$(inside journalctl --quiet --output=cat "_SYSTEMD_INVOCATION_ID=$invocation" |
            sed -n 's|^listening on \(http://[^ ]*\)$|\1|p' | tail -1)"
        if [ -n "$url" ]; then break; fi
        sleep 0.1
    done
    # The address the settings file gives, or the default it names in its commented-out line.
    conf="$sysroot/etc/kavrel/kavrel-server.conf"
    listen="$(sed -n 's/^listen *= *//p' "$conf" | tail -1)"
    listen="${listen:-$(sed -n 's/^#listen *= *//p' "$conf" | head -1)}"
    data="$(sed -n 's/^data *= *//p' "$conf" | tail -1)"
    check "the service listens where the settings file says ($listen)" test "$url" = "http://$listen"
    if [ -z "$url" ]; then inside journalctl --no-pager --lines=20 --unit=kavrel-server | sed 's/^/     /'; fi
    main_pid="$(inside systemctl show --property=MainPID --value kavrel-server)"
    check "it runs as user kavrel" test "$(inside stat -c %U "/proc/$main_pid")" = kavrel
    check "its data folder $data is kavrel's, 0700, with the database" \
        test "$(inside stat -c '%U:%G %a' "$data")" = "kavrel:kavrel 700" -a -s "$sysroot$data/kavrel.db"
    # This machine's curl, in the container's network.
    nsenter --target "$init" --net curl -sS --max-time 10 "$url/api/v1/health" >"$work/health" 2>&1 || true
    nsenter --target "$init" --net curl -sS --max-time 10 "$url/api/v1/openapi.json" >"$work/openapi" 2>&1 || true
    check "GET /api/v1/health answers ok" grep -q '"status":"ok"' "$work/health"
    check "GET /api/v1/openapi.json answers the description" \
        python3 -c 'import json, sys; assert "/api/v1/health" in json.load(open(sys.argv[1]))["paths"]' "$work/openapi"

    echo "== purge"
    check "apt purges both packages" inside env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kavrel kavrel-server
    # pgrep answers 1 when nothing matches, getent 2 for a name it does not know.
    check "the service stopped with its package" \
        test "$(pgrep --ns "$init" --nslist pid --exact kavrel-server >/dev/null; echo $?)" = 1
    check "purge removed the user" test "$(inside getent passwd kavrel >/dev/null; echo $?)" = 2
    check "purge removed the group" test "$(inside getent group kavrel >/dev/null; echo $?)" = 2
    check "systemd forgot the unit" test "$(inside systemctl show --property=LoadState --value kavrel-server)" = not-found
    # The libraries pulled in for the client go too, also those that only a package of the base system
    # recommends (dbus for systemd): the base was made without recommends.
    check "apt removes the dependencies it pulled in" inside env DEBIAN_FRONTEND=noninteractive \
        apt-get autoremove --purge -y -q -o APT::AutoRemove::RecommendsImportant=false
    shut_down

    # What is left, beyond the fresh system. Allowed: what the client wrote in the desktop user's home (its
    # caches and web storage, the libraries' shader and settings caches), as Debian policy has packages leave
    # users' files alone; and /var/lib/systemd/linger, the empty state folder of the base system's logind,
    # which systemd makes the first time logind runs (here once dbus, pulled in by the client's libraries,
    # was there).
    snapshot "$work/paths.after"
    LC_ALL=C comm -13 "$work/paths.before" "$work/paths.after" |
        grep -v -E '^\./home/desktop/|^\./var/lib/systemd/linger$' > "$work/paths.left" || true
    LC_ALL=C comm -23 "$work/paths.before" "$work/paths.after" > "$work/paths.gone" || true
    check "purge leaves no file behind" bash -c "! sed 's/^/left: /' '$work/paths.left' | grep ."
    check "purge takes no file of the base system" bash -c "! sed 's/^/gone: /' '$work/paths.gone' | grep ."
fi

if [ "$failures" -gt 0 ]; then
    echo "test-install: $failures check(s) failed"
    exit 1
fi
echo "test-install: all checks passed"
