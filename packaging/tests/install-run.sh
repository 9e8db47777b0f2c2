#!/usr/bin/env bash
# The installed copy. Usage: install-run.sh <build dir> <source dir>
# Installs the build into a temporary prefix, checks the desktop's files with their validators,
# runs the installed program from a folder outside the checkout while the checkout and the build
# are hidden from it, and checks the failures: an installed copy without its data folder and a
# prefix the user may not write to.
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
fail() {
  echo "install-run: $*" >&2
  exit 1
}

work="$(mktemp -d "${TMPDIR:-/tmp}/vastmere-install.XXXXXX")"
# The programs this starts keep their temporaries (their private folder "kiv-<uid>") in it too.
export TMPDIR="$work"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
prefix="$work/prefix"
# Stripped, the sanitizer build's program is a fifth of its size.
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
}

# ---- the installed tree ----------------------------------------------------------------------
libdir="$(cd "$prefix" && find . -path '*/vastmere/libkiv_pdftext.so' | sed 's|^\./||; s|/vastmere/libkiv_pdftext.so$||')"
[ -n "$libdir" ] || fail "the PDF module is not installed"
for f in bin/vastmere share/applications/vastmere.desktop share/mime/packages/vastmere.xml \
  share/metainfo/com.kivsoftware.Vastmere.metainfo.xml share/icons/hicolor/scalable/apps/vastmere.svg \
  share/man/man1/vastmere.1.gz share/bash-completion/completions/vastmere share/zsh/site-functions/_vastmere \
  share/fish/vendor_completions.d/vastmere.fish share/doc/vastmere/copyright share/doc/vastmere/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "missing from the installed tree: $f"
done
[ -d "$prefix/share/vastmere/locale" ] || fail "missing from the installed tree: share/vastmere/locale"
# The manual: a page per view and dialog, every link between its pages leading to one of them.
for page in index sources tree lists charts treemap history compare export fileops search duplicates scheduler options \
  commandline; do
  [ -f "$prefix/share/doc/vastmere/manual/$page.html" ] || fail "missing from the manual: $page.html"
done
python3 - "$prefix/share/doc/vastmere/manual" <<'PY' || fail "the manual links to a page it does not have"
import os, re, sys
folder = sys.argv[1]
bad = []
for name in sorted(os.listdir(folder)):
    if not name.endswith(".html"):
        continue
    text = open(os.path.join(folder, name), encoding="utf-8").read()
    for target in re.findall(r'(?:href|src)="([^"]*)"', text):
        target = target.split("#")[0]
        if target and ":" not in target and not os.path.isfile(os.path.join(folder, target)):
            bad.append(name + " -> " + target)
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/vastmere.png"
  [ -f "$png" ] || fail "missing icon $png"
  # The width and height of a PNG: bytes 16 to 23, big-endian.
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%d %d", $3 * 256 + $4, $7 * 256 + $8 }')"
  [ "$dims" = "$size $size" ] || fail "$png is $dims, not $size x $size"
done
if grep -rqs -- "$build" "$prefix/share"; then fail "an installed file names the build folder"; fi

# ---- the validators --------------------------------------------------------------------------
desktop-file-validate "$prefix/share/applications/vastmere.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/com.kivsoftware.Vastmere.metainfo.xml" >"$work/appstream.log" ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate failed"; }
xmllint --noout "$prefix/share/mime/packages/vastmere.xml"
# The MIME database compiler rejects what the type definitions get wrong.
mkdir -p "$work/mime/packages"
cp "$prefix/share/mime/packages/vastmere.xml" "$work/mime/packages/"
update-mime-database "$work/mime" 2>"$work/mime.log" || { cat "$work/mime.log" >&2; fail "update-mime-database failed"; }
grep -q 'application/x-vastmere-scan' "$work/mime/types" || fail "the saved-scan types are not in the MIME database"
zcat "$prefix/share/man/man1/vastmere.1.gz" >"$work/vastmere.1"
mandoc -T lint -W warning "$work/vastmere.1" || fail "mandoc -T lint found faults in the man page"
# Every switch the program lists in --help is described in the man page.
help="$("$prefix/bin/vastmere" --help)"
for switch in $(printf '%s\n' "$help" | grep -o -- '-[A-Za-z][A-Za-z]*' | sort -u); do
  case "$switch" in -Option | -NAME | -Trash | -line | -separated | -mail) continue ;; esac
  grep -q -- "\\\\$switch\b" "$work/vastmere.1" || grep -q -- "B \\\\$switch" "$work/vastmere.1" ||
    fail "the man page does not describe $switch"
done

# Rendered, every switch of the two help tables keeps its tag whole, and the page passes groff.
groff -z -ww -man "$work/vastmere.1" 2>"$work/groff.log" && [ ! -s "$work/groff.log" ] ||
  { cat "$work/groff.log" >&2; fail "groff warns about the man page"; }
lexgrog "$work/vastmere.1" >/dev/null || fail "lexgrog cannot read the man page's name"
"$prefix/bin/vastmere" -SEARCH --help >"$work/search-help.txt"
printf '%s\n' "$help" >"$work/help.txt"
MANWIDTH=80 man -l "$work/vastmere.1" 2>/dev/null | col -b >"$work/man.txt"
python3 - "$work/help.txt" "$work/search-help.txt" "$work/man.txt" <<'PY' || fail "the man page breaks the tags above"
import re, sys
rendered = open(sys.argv[3]).read()
missing = []
for table in sys.argv[1:3]:
    for line in open(table):
        entry = re.match(r"  (-\S.*?)(?: {2,}|$)", line.rstrip("\n"))
        if not entry:
            continue
        for unit in re.split(r",\s+(?=-)", entry.group(1).rstrip(",|")):
            if unit.strip() and unit.strip() not in rendered:
                missing.append(unit.strip())
for unit in missing:
    print("install-run: not whole in the man page: " + unit, file=sys.stderr)
sys.exit(1 if missing else 0)
PY

# ---- the bash completion ---------------------------------------------------------------------
completion="$prefix/share/bash-completion/completions/vastmere"
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vastmere; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
# Every switch of either help table is offered, the search window's after -SEARCH.
switches_in() { grep -oP '(?:^|(?<=[\s(\[|,]))-[A-Za-z][A-Za-z0-9]*(?::[A-Za-z]+)?' "$1" | grep -vx -- '-NAME\|-Option' | sort -u; }
for switch in $(switches_in "$work/help.txt"); do
  # Through a variable: grep -q leaves at its first match, and with pipefail the writer's broken
  # pipe would fail the check.
  words="$(complete_words vastmere "$switch")"
  grep -qx -- "$switch" <<<"$words" || fail "bash does not complete $switch"
done
for switch in $(switches_in "$work/search-help.txt"); do
  # A colon splits a word for bash's completion; such a switch is offered from its first part.
  [[ "$switch" == *:* ]] && continue
  words="$(complete_words vastmere -SEARCH "$switch")"
  grep -qx -- "$switch" <<<"$words" || fail "bash does not complete -SEARCH $switch"
done
# The zsh and fish completions name every switch too.
for switch in $(switches_in "$work/help.txt") $(switches_in "$work/search-help.txt"); do
  grep -qF -- "-o ${switch#-} " "$prefix/share/fish/vendor_completions.d/vastmere.fish" ||
    fail "the fish completion does not name $switch"
  zsh_name="${switch//:/\\\\:}"
  grep -qE -- "['\"]\*?$zsh_name\[" "$prefix/share/zsh/site-functions/_vastmere" || fail "the zsh completion does not name $switch"
done
tabs="$(cd "$work" && complete_words vastmere -SEARCH -TABS '')"
grep -qx 'DuplicatesSearch' <<<"$tabs" || fail "bash completes -SEARCH -TABS to '$tabs', not the searches"
grep -qx 'Basic\\ Search' <<<"$tabs" || fail "bash completes -SEARCH -TABS to '$tabs' without Basic Search"
completed="$(bash -c 'source "$1"; COMP_WORDS=(vastmere -UIL); COMP_CWORD=1; _vastmere; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$prefix/share/bash-completion/completions/vastmere")"
[ "$completed" = "-UILevel" ] || fail "bash completes -UIL to '$completed', not -UILevel"
completed="$(bash -c 'source "$1"; COMP_WORDS=(vastmere -SORTBY Allo); COMP_CWORD=2; _vastmere; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$prefix/share/bash-completion/completions/vastmere")"
[ "$completed" = "Allocated" ] || fail "bash completes -SORTBY Allo to '$completed', not Allocated"

# ---- the installed program, the checkout out of its reach ------------------------------------
mkdir -p "$work/tree/docs" "$work/outside" "$work/home" "$work/config" "$work/xdg" "$work/runtime"
chmod 700 "$work/runtime"
printf 'hello\n' >"$work/tree/docs/a.txt"
printf 'hello again\n' >"$work/tree/b.txt"
# A catalogue as the install puts translations: the program must find it in its data folder.
mkdir -p "$prefix/share/vastmere/locale/de/LC_MESSAGES"
msgfmt -o "$prefix/share/vastmere/locale/de/LC_MESSAGES/default.mo" "$source/packaging/tests/data/de.po"
# The sanitizers' suppression files go along: the checkout is out of the program's reach. Their
# paths are quoted in the options, which a blank of TMPDIR would otherwise split.
cp "$source/scripts/lsan.supp" "$work/lsan.supp"
cp "$source/scripts/tsan.supp" "$work/tsan.supp"
tsan_options="${TSAN_OPTIONS:-}"
tsan_options="${tsan_options//$source\/scripts\/tsan.supp/\"$work/tsan.supp\"}"
run_env=(env -u LD_LIBRARY_PATH HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/xdg"
  XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_DIRS="$prefix/share:/usr/share" LSAN_OPTIONS="suppressions=\"$work/lsan.supp\""
  TSAN_OPTIONS="$tsan_options")
# As root, a private mount namespace lays empty read-only folders over the checkout and the build
# for each run of the installed program; the shared build stays as it is for everyone else.
isolate=0
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then isolate=1; fi
case "$work/" in "$source"/* | "$build"/*) isolate=0 ;; esac
run_installed() {
  if [ "$isolate" = 1 ]; then
    (cd "$work/outside" && "${run_env[@]}" unshare --mount --propagation private sh -c '
      mount -t tmpfs -o ro tmpfs "$2" && mount -t tmpfs -o ro tmpfs "$1" || exit 90
      shift 2; exec "$@"' _ "$source" "$build" "$@")
  else
    echo "install-run: not root: the checkout stays readable to the installed program" >&2
    (cd "$work/outside" && "${run_env[@]}" "$@")
  fi
}
run_installed "$prefix/bin/vastmere" -NOGUI "$work/tree" -CSV "$work/outside/report.csv" -Language de \
  >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the installed program failed"; }
grep -q '"'"$work"'/tree/docs/"' "$work/outside/report.csv" || { cat "$work/outside/report.csv" >&2; fail "the CSV report lacks the scanned folder"; }
grep -q 'Pfad,Größe' "$work/outside/report.csv" ||
  { cat "$work/outside/report.csv" >&2; fail "the installed program did not take its translations from share/vastmere"; }
if [ "$isolate" = 1 ]; then
  # The proof that the hiding works: the same run with the build's program cannot even start.
  if run_installed "$build/app/main/vastmere" -version >/dev/null 2>&1; then
    fail "the build folder was not hidden"
  fi
fi

# A saved scan is told from other XML files by its content.
mkdir -p "$work/scans"
run_installed "$prefix/bin/vastmere" -NOGUI "$work/tree" -XML "$work/scans/scan.xml" >/dev/null 2>&1 ||
  fail "the saved scan could not be written"
printf '<?xml version="1.0"?>\n<other/>\n' >"$work/scans/other.xml"
for c in "scan.xml application/x-vastmere-scan" "other.xml application/xml"; do
  set -- $c
  type="$(XDG_DATA_DIRS="$work:/usr/share" gio info -a standard::content-type "$work/scans/$1" 2>/dev/null |
    sed -n 's/.*content-type: //p')"
  [ "$type" = "$2" ] || fail "$1 has the type $type, not $2"
done

# ---- an installed copy without its data folder -----------------------------------------------
mv "$prefix/share/vastmere" "$work/data-aside"
set +e
run_installed "$prefix/bin/vastmere" -NOGUI "$work/tree" -CSV "$work/outside/none.csv" >"$work/missing.out" 2>"$work/missing.err"
status=$?
set -e
[ "$status" = 1 ] || { cat "$work/missing.err" >&2; fail "without its data folder the program ended with $status, not 1"; }
[ "$(wc -l <"$work/missing.err")" = 1 ] || { cat "$work/missing.err" >&2; fail "not one message"; }
grep -qF "\"$prefix/share/vastmere/\"" "$work/missing.err" || { cat "$work/missing.err" >&2; fail "the message does not name the folder"; }
[ ! -e "$work/outside/none.csv" ] || fail "a report was written without the data folder"
# A portable copy keeps its option file beside itself and its data in its own folder.
mkdir -p "$work/portable/bin"
cp "$prefix/bin/vastmere" "$work/portable/bin/"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<GlobalOptions Version="2"/>\n' >"$work/portable/bin/GlobalOptions.xml"
run_installed "$work/portable/bin/vastmere" -NOGUI "$work/tree" -CSV "$work/outside/portable.csv" >"$work/portable.log" 2>&1 ||
  { cat "$work/portable.log" >&2; fail "the portable copy did not run"; }
mv "$work/data-aside" "$prefix/share/vastmere"

# ---- a prefix the user may not write to ------------------------------------------------------
mkdir -p "$work/readonly"
set +e
if [ "$isolate" = 1 ]; then
  # Root may write anywhere but on a read-only file system.
  unshare --mount --propagation private sh -c 'mount -t tmpfs -o ro tmpfs "$1" && shift && exec "$@"' _ \
    "$work/readonly" cmake --install "$build" --prefix "$work/readonly/usr" >"$work/readonly.log" 2>&1
else
  chmod 555 "$work/readonly"
  cmake --install "$build" --prefix "$work/readonly/usr" >"$work/readonly.log" 2>&1
fi
status=$?
set -e
[ "$status" != 0 ] || fail "the install into a prefix without write access succeeded"
# CMake wraps a long message, so its words are read with the line breaks folded.
said="$(tr -s ' \n' '  ' <"$work/readonly.log")"
case "$said" in *"Cannot install into $work/readonly/usr"*"Nothing was installed"*) ;;
  *) cat "$work/readonly.log" >&2; fail "no clear message" ;;
esac
[ -z "$(ls -A "$work/readonly")" ] || fail "the refused install left files behind"
# ---- the README's uninstall ------------------------------------------------------------------
# It removes every file the install made: no cache of the desktop's is left behind.
again="$work/again prefix"
cmake --install "$build" --prefix "$again" >"$work/again.log" 2>&1 || { cat "$work/again.log" >&2; fail "the second install failed"; }
(cd "$work" && xargs -d '\n' rm -f <"$build/install_manifest.txt")
left="$(find "$again" ! -type d)"
[ -z "$left" ] || fail "the uninstall left: $left"
echo "install-run: passed"
