#!/usr/bin/env bash
# The file search without a window: "-SEARCH:Start ... -CSV file" runs the searches on fixture
# trees, writes the exports and ends with the main job's exit codes; "-SEARCH --help" lists the
# switches; SIGTERM ends a run with 143 and no partial export; no run writes the settings file.
# Usage: search-headless-run.sh <vastmere binary>
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
# The programs this starts keep their temporaries (their private folder "kiv-<uid>") in it too.
export TMPDIR="$work"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }
mkdir -p "$work/tree/a" "$work/tree/b" "$work/config" "$work/home" "$work/big"
head -c 11000000 /dev/zero >"$work/tree/a/disc.iso"
cp "$work/tree/a/disc.iso" "$work/tree/b/copy.iso"
head -c 11000000 /dev/urandom >"$work/tree/b/other.iso"
echo notes >"$work/tree/a/notes.txt"
touch -d "2024-01-02 03:04:05" "$work/tree/a/disc.iso" "$work/tree/b/copy.iso" "$work/tree/b/other.iso" "$work/tree/a/notes.txt"
printf '%s\n' "$work/tree/b" >"$work/paths.txt"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# The rows of a report: from the column captions on, sorted (the searches find in no fixed order),
# dates cut to the day, a group's row by its member count only.
rows() {
  tr -d '\r' <"$1" | sed -n '/^Name,/,$p' | sed -E 's#([0-9]{4}-[0-9]{2}-[0-9]{2}|[0-9]{2}/[0-9]{2}/[0-9]{2})( [0-9]{2}:[0-9]{2})?#DATE#g' |
    sed -E "s#$work#WORK#g; s#^\"[^\"]*\",,\"\[multiple\]\"#GROUP#" | { IFS= read -r header; echo "$header"; LC_ALL=C sort; }
}

# One case: expected exit code, the file the run writes (or "-"), the expected rows (or "-"), the
# arguments.
check() {
  local code="$1" out="$2" expected="$3"
  shift 3
  local status=0
  "$binary" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" = "$code" ] || fail "exit $status instead of $code for: $* ($(cat "$work/stderr"))"
  if [ "$out" != "-" ]; then
    if [ "$expected" = "-" ]; then
      [ ! -e "$out" ] || fail "$out was written for: $*"
    else
      [ -f "$out" ] || fail "no $out for: $*"
      diff <(rows "$out") <(printf '%s\n' "$expected") >&2 || fail "rows differ for: $*"
    fi
  fi
}

duplicates='Name,Group ID,Folder Path (encoded),Last Modified,Size
"copy.iso",0,"WORK/tree/b/",DATE,10.5 MB
"disc.iso",0,"WORK/tree/a/",DATE,10.5 MB
GROUP,DATE,21.0 MB'
check 0 "$work/dup.csv" "$duplicates" -SEARCH:Start -SCAN "$work/tree" -TABS DuplicatesSearch -CSV "$work/dup.csv" -CLOSEAFTEREXPORT
# A path that starts with "/" is a path, also without -SCAN; the basic search by its caption.
basic='Name,Folder Path (encoded),Last Modified,Size
"disc.iso","WORK/tree/a/",DATE,10.5 MB'
check 0 "$work/basic.csv" "$basic" -SEARCH:Start "$work/tree/a" -FILTER "*.iso" -TABS "Basic Search" -NOGUI -CSV "$work/basic.csv"
# The paths of a list file.
listed='Name,Folder Path (encoded),Last Modified,Size
"copy.iso","WORK/tree/b/",DATE,10.5 MB
"other.iso","WORK/tree/b/",DATE,10.5 MB'
check 0 "$work/listed.csv" "$listed" -SEARCH:Start -SCAN "$work/paths.txt" -FILTER "*.iso" -CSV "$work/listed.csv"
# -EXCLUDE leaves out what its patterns match.
check 0 "$work/excluded.csv" 'Name,Folder Path (encoded),Last Modified,Size
"copy.iso","WORK/tree/b/",DATE,10.5 MB' -SEARCH:Start -SCAN "$work/paths.txt" -FILTER "*.iso" -EXCLUDE "*other*" -CSV "$work/excluded.csv"
# -EXPORTPATHSLIST: the full paths of the results.
check 0 - - -SEARCH:Start -SCAN "$work/paths.txt" -FILTER "*.iso" -EXPORTPATHSLIST "$work/paths-out.txt"
[ "$(tr -d '\r' <"$work/paths-out.txt" | LC_ALL=C sort | tr '\n' ' ')" = "$work/tree/b/copy.iso $work/tree/b/other.iso " ] ||
  fail "the path list is not the results' paths: $(cat "$work/paths-out.txt")"
# -SORTBY sorts the rows before they are written; a column that does not exist is told.
check 0 "$work/sorted.csv" "$listed" -SEARCH:Start -SCAN "$work/paths.txt" -FILTER "*.iso" -SORTBY Name -CSV "$work/sorted.csv"
[ "$(tr -d '\r' <"$work/sorted.csv" | sed -n '/^Name,/,$p' | sed 1d | cut -d, -f1 | tr '\n' ' ')" = '"copy.iso" "other.iso" ' ] ||
  fail "the rows are not sorted by name"
check 1 "$work/unsorted.csv" "$listed" -SEARCH:Start -SCAN "$work/paths.txt" -FILTER "*.iso" -SORTBY NoSuchColumn -CSV "$work/unsorted.csv"
grep -q 'Unknown Column "NoSuchColumn"' "$work/stderr" || fail "the unknown column was not told"
# Refusals: a missing path list or options file starts nothing; an option that does not exist and a
# search this window has not are told, the run goes on and ends with 1.
check 2 "$work/none.csv" - -SEARCH:Start -SCAN "$work/missing.txt" -CSV "$work/none.csv"
check 2 "$work/none.csv" - -SEARCH:Start -SCAN "$work/tree" -OPTIONS "$work/missing.xml" -CSV "$work/none.csv"
check 1 "$work/opt.csv" "$basic" -SEARCH:Start "$work/tree/a" -FILTER "*.iso" -NoSuchOption 3 -CSV "$work/opt.csv"
grep -q 'NoSuchOption' "$work/stderr" || fail "the refused option was not told"
check 1 "$work/tabs.csv" "$duplicates" -SEARCH:Start -SCAN "$work/tree" -TABS BiggestSearch DuplicatesSearch -CSV "$work/tabs.csv"
grep -q 'BiggestSearch' "$work/stderr" || fail "the unavailable search was not told"

# Without an export the report goes to the standard output.
check 0 - - -SEARCH:Start -SCAN "$work/tree/a" -FILTER "*.iso" -NOGUI
grep -q 'disc.iso' "$work/stdout" || fail "no report on the standard output"

# -DEDUPLICATE: the three equal files become one, the unequal one stays; the log tells each link.
mkdir -p "$work/dedup/x" "$work/dedup/y"
head -c 11000000 /dev/urandom >"$work/dedup/x/one.bin"
cp "$work/dedup/x/one.bin" "$work/dedup/y/two.bin"
cp "$work/dedup/x/one.bin" "$work/dedup/y/three.bin"
head -c 11000000 /dev/urandom >"$work/dedup/y/other.bin"
other="$(stat -c %i "$work/dedup/y/other.bin")"
check 0 - - -SEARCH:Start -SCAN "$work/dedup" -DEDUPLICATE
[ "$(stat -c %i "$work/dedup/x/one.bin" "$work/dedup/y/two.bin" "$work/dedup/y/three.bin" | sort -u | wc -l)" = 1 ] ||
  fail "the duplicates were not joined"
[ "$(stat -c %h "$work/dedup/x/one.bin")" = 3 ] || fail "the joined file has not three names"
[ "$(stat -c %i "$work/dedup/y/other.bin")" = "$other" ] || fail "a unique file was touched"
cmp -s "$work/dedup/x/one.bin" "$work/dedup/y/three.bin" || fail "the content changed"
log="$work/config/Kiv Software/Vastmere/DeduplicationLog.txt"
[ "$(grep -c 'Replace by hard link.*Success' "$log")" = 2 ] || fail "the log does not tell the two links: $(cat "$log")"

# The help.
check 0 - - -SEARCH --help
grep -q -- '-TABS' "$work/stdout" && grep -q -- '-CSV' "$work/stdout" || fail "the help does not list the switches"

# SIGTERM while the duplicates of two large files are compared: 143, no export.
truncate -s 3G "$work/big/one.bin" "$work/big/two.bin"
"$binary" -SEARCH:Start -SCAN "$work/big" -TABS DuplicatesSearch -CSV "$work/big.csv" >"$work/out.txt" 2>&1 &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the run ended before the signal: $(cat "$work/out.txt")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 143 ] || fail "SIGTERM ended the run with $status"
[ -z "$(ls "$work" | grep '^big\.csv')" ] || fail "a partial export was left"

[ -z "$(find "$work/config" -name FileSearchOptions.xml)" ] || fail "a run without window wrote the settings file"
echo "the file search ran without window: exports, refusals, help and SIGTERM as expected"
