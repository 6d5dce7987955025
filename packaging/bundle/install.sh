#!/bin/sh
# Installs this Kavrel for the current user, where it updates itself:
#   the program folder   ${XDG_DATA_HOME:-~/.local/share}/kavrel
#   the launcher         ~/.local/bin/kavrel
#   the menu entry       ${XDG_DATA_HOME:-~/.local/share}/applications/kavrel.desktop, with its icon
# Run it from the unpacked bundle: `kavrel/install.sh`. `install.sh --uninstall` removes all of it again
# (your sign-in and settings stay). Installing over an older version replaces it; a folder of that name that
# is not a Kavrel install is left alone.
set -eu

here=$(cd "$(dirname "$0")" && pwd -P)
data=${XDG_DATA_HOME:-$HOME/.local/share}
target=$data/kavrel
backup=$data/.kavrel.previous
launcher=$HOME/.local/bin/kavrel
entry=$data/applications/kavrel.desktop
icon=$data/icons/hicolor/scalable/apps/kavrel.svg

fail() {
    echo "install.sh: $*" >&2
    exit 1
}

refresh_menu() {
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$data/applications" 2>/dev/null || true
    fi
}

if [ "${1:-}" = "--uninstall" ]; then
    if [ -e "$target" ] && [ ! -f "$target/.kavrel-bundle" ]; then
        fail "$target is not a Kavrel install; nothing removed"
    fi
    if [ -L "$launcher" ] && [ "$(readlink "$launcher")" = "$target/kavrel" ]; then
        rm -f "$launcher"
    fi
    rm -f "$entry" "$icon"
    rm -rf "$target" "$backup"
    refresh_menu
    echo "Kavrel removed."
    exit 0
fi
[ $# -eq 0 ] || fail "usage: install.sh [--uninstall]"

if [ ! -f "$here/.kavrel-bundle" ] || [ ! -x "$here/kavrel" ]; then
    fail "$here is not an unpacked Kavrel bundle"
fi
if [ -e "$target" ] && [ ! -f "$target/.kavrel-bundle" ]; then
    fail "$target exists and is not a Kavrel install; move it away first"
fi

mkdir -p "$data" "$(dirname "$launcher")" "$(dirname "$entry")" "$(dirname "$icon")"
if [ "$here" != "$(cd "$data" && pwd -P)/kavrel" ]; then
    # A copy beside the target first, then two renames: a failed copy leaves the old install as it was.
    staging=$(mktemp -d "$data/.kavrel.install-XXXXXX")
    trap 'rm -rf "$staging"' EXIT
    cp -R "$here/." "$staging/" || fail "could not copy the program to $data"
    chmod 0755 "$staging"
    rm -rf "$backup"
    if [ -e "$target" ]; then
        mv "$target" "$backup"
    fi
    if ! mv "$staging" "$target"; then
        [ -e "$backup" ] && mv "$backup" "$target"
        fail "could not move the program to $target"
    fi
    trap - EXIT
    rm -rf "$backup"
fi

ln -sfn "$target/kavrel" "$launcher"
cp "$target/kavrel.svg" "$icon"
# The Exec key quotes the path, which may hold blanks (quotes and backslashes escaped as the format asks).
exec_path=$(printf '%s' "$target/kavrel" | sed 's/\\/\\\\\\\\/g; s/"/\\\\"/g; s/`/\\\\`/g; s/\$/\\\\$/g')
KAVREL_EXEC="\"$exec_path\"" awk '/^Exec=/ { print "Exec=" ENVIRON["KAVREL_EXEC"]; next } { print }' \
    "$target/kavrel.desktop" > "$entry.tmp"
mv "$entry.tmp" "$entry"
refresh_menu

echo "Kavrel $(cat "$target/.kavrel-bundle") installed in $target"
echo "Start it from the menu or with: $launcher"
case ":$PATH:" in
    *":$(dirname "$launcher"):"*) ;;
    *) echo "($(dirname "$launcher") is not on your PATH)" ;;
esac
