#!/usr/bin/env bash
# Pictures of the reports of a generated home folder written by the command line: the HTML report
# in headless Chromium (its heading with the program's icon, and its rows with their icons) and
# the first page of the PDF report through pdftoppm. Needs the built program and chromium:
#   scripts/build --asan vastmere && docs/screenshot-report-icons.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/vastmere}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$here/docs/screenshot-home-tree.sh"
make_home_tree "$work/home"
mkdir -p "$work/config" "$here/docs/screenshots"
export XDG_CONFIG_HOME="$work/config" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
unset DISPLAY WAYLAND_DISPLAY
"$binary" -NOGUI "$work/home" -HTML "$work/report.html"
"$binary" -NOGUI "$work/home" -PDF "$work/report.pdf"
shot() {
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1280,"$1" \
    --screenshot="$2" "file://$work/report.html" >/dev/null 2>&1
}
shot 720 "$here/docs/screenshots/html-report-heading-icon.png"
# The rows follow the pie chart: the lower part of a taller page.
shot 1560 "$work/full.png"
convert "$work/full.png" -crop 1280x720+0+840 +repage "$here/docs/screenshots/html-report-row-icons.png"
pdftoppm -r 80 -f 1 -l 1 -png -singlefile "$work/report.pdf" "$here/docs/screenshots/pdf-report-icons"
pdfimages -list "$work/report.pdf"
ls -l "$here"/docs/screenshots/html-report-*-icon*.png "$here"/docs/screenshots/pdf-report-icons.png
