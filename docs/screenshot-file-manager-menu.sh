#!/usr/bin/env bash
# Saves pictures of Caja's context menu on one and on two selected folders, with the entries the
# program wrote for the file managers, under Xvfb into docs/screenshots/file-manager-menu-caja.png
# and file-manager-menu-caja-two-folders.png. Everything
# happens in a throw-away home. Needs the built program and Debian's caja and caja-actions:
#   scripts/build --asan vastmere && docs/screenshot-file-manager-menu.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/asan/app/main/vastmere}"
command -v caja >/dev/null || { echo "caja is not installed (Debian caja, caja-actions)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" KIV_REGISTRY_ROOT="$work/registry"
mkdir -p "$HOME/tree/Music" "$HOME/tree/Photos" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The program's icon as an installation puts it into the icon theme.
for size in "$here"/packaging/icons/*/; do
  mkdir -p "$XDG_DATA_HOME/icons/hicolor/$(basename "$size")/apps"
  cp "$size/vastmere.png" "$XDG_DATA_HOME/icons/hicolor/$(basename "$size")/apps/"
done
# The entries as the program's installation step writes them: every entry on.
ASAN_OPTIONS=detect_leaks=0 "$program" -INSTALL -NOGUI >/dev/null
ls "$XDG_DATA_HOME/file-manager/actions/"
mkdir -p "$here/docs/screenshots"
picture="$here/docs/screenshots/file-manager-menu-caja.png"
pictureTwo="$here/docs/screenshots/file-manager-menu-caja-two-folders.png"
# Caja's window opens at the top left; its first folder icon and, in the menu of that folder,
# the submenu in which caja-actions lists the actions lie where the pointer goes.
xvfb-run -a -s "-screen 0 1280x720x24" dbus-run-session -- bash -c '
  caja --no-desktop --browser "$HOME/tree" >/dev/null 2>&1 &
  sleep 6
  xdotool mousemove 236 145 click 1
  sleep 0.5
  xdotool click 3
  sleep 1.5
  xdotool mousemove 334 467
  sleep 1.5
  import -window root "$1"
  # Two folders: the rename entry, for several items, joins.
  xdotool key Escape
  sleep 0.5
  xdotool key Escape mousemove 236 145 click 1
  sleep 0.5
  xdotool keydown ctrl mousemove 396 145 click 1 keyup ctrl
  sleep 0.5
  xdotool click 3
  sleep 1.5
  xdotool mousemove 494 416
  sleep 1.5
  import -window root "$2"
  kill %1' _ "$picture" "$pictureTwo"
ls -l "$picture" "$pictureTwo"
