#!/usr/bin/env bash
# Benchmarks of the two conversion roads against the routes a user could take
# instead, in one run. Prints median wall times, every ratio, and peak memory
# (max RSS).
#
#   CSV road:    cfconvert-batch --csv  vs  the sqlite3 shell's ".import", the
#                sqlite3 shell running the very statements the road builds
#                (bench/csv_statements.cpp), sqlite-utils and csvkit's csvsql;
#                peak memory also for a file four times as large.
#   Access road: cfconvert-batch        vs  mdb-export piped into sqlite3, and one
#                plain ODBC pass over the file (bench/odbc_pass.cpp); with and
#                without the second reader (--no-verify); the second reader
#                alone, its time and peak memory; the split of a conversion
#                by phase (driver, second reader, clean-up and SQLite), and the
#                peak memory of all its processes together (the program, the
#                driver's process and the second reader).
#
# Usage: bash bench/run.sh [RUNS]      (default 5 runs each; needs scripts/setup.sh done;
#                                       installs sqlite-utils and csvkit when missing)
# Data: ../shared/fixtures/large.TXT.xz and large.mdb.xz, or $CFC_BENCH_DATA.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-5}"
build="${CFC_BUILD_DIR:-$root/build}"
batch="$build/batch/cfconvert-batch"
data="${CFC_BENCH_DATA:-$root/../shared/fixtures}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ODBCINI="$scratch/odbc.ini" XDG_CONFIG_HOME="$scratch/config"   # leave the user's files alone

for tool in sqlite-utils:sqlite-utils csvsql:csvkit; do
  command -v "${tool%%:*}" >/dev/null || { echo "installing ${tool##*:}"; apt-get install -y -qq "${tool##*:}" >/dev/null; }
done

echo "unpacking the large fixtures into $scratch"
xz -dc "$data/large.TXT.xz" >"$scratch/large.TXT"
xz -dc "$data/large.mdb.xz" >"$scratch/large.mdb"
{ cat "$scratch/large.TXT"; for _ in 1 2 3; do tail -n +2 "$scratch/large.TXT"; done; } >"$scratch/large4.TXT"
"$build/bench/csv-statements" "$scratch/large.TXT" >"$scratch/statements.sql"
mkdir -p "$scratch/work/data"

# measure NAME COMMAND...: runs the command, appends "seconds kilobytes" to $scratch/NAME.
measure() {
  local name="$1"; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$scratch/rss" "$@" >/dev/null 2>"$scratch/stderr" || {
    echo "failed: $*" >&2; tail -n 5 "$scratch/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(tail -n 1 "$scratch/rss")" >>"$scratch/$name"
}
median() { cut -d' ' -f1 "$scratch/$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak() { cut -d' ' -f2 "$scratch/$1" | sort -n | tail -n 1; }
# compare LABEL OURS REFERENCE [GOAL]: the two medians, their ratio, and the peaks.
compare() {
  local ours theirs
  ours=$(median "$2"); theirs=$(median "$3")
  printf '%-44s %7.3f s vs %7.3f s  ratio %5.2f%s   peak %6d kB vs %6d kB\n' "$1" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')" "${4:+ (goal <= $4)}" "$(peak "$2")" "$(peak "$3")"
}

cd "$scratch/work"
for i in $(seq 1 "$runs"); do
  rm -f data/*.cdb Convert.log
  measure csv_ours "$batch" --csv --suffix=yes --overwrite=yes --target data "$scratch/large.TXT"
  rm -f shell.db
  sqlite3 shell.db 'CREATE TABLE Recordings (Title TEXT, Stars TEXT, Genre TEXT, Media TEXT, Volume TEXT, Location TEXT, Plot TEXT);'
  measure csv_import sqlite3 shell.db ".import --csv --skip 1 $scratch/large.TXT Recordings"
  rm -f same.db
  measure csv_same sqlite3 same.db ".read $scratch/statements.sql"
done
for i in $(seq 1 "$(( runs < 3 ? runs : 3 ))"); do   # the slow ones: three runs at most
  rm -f utils.db kit.db
  measure csv_utils sqlite-utils insert utils.db Recordings "$scratch/large.TXT" --csv
  measure csv_kit csvsql --db sqlite:///kit.db --insert --tables Recordings "$scratch/large.TXT"
done
rm -f data/*.cdb
measure csv_ours4 "$batch" --csv --suffix=yes --overwrite=yes --target data "$scratch/large4.TXT"
echo
echo "CSV road, 100,000 rows:"
compare "ours vs the shell running the same statements" csv_ours csv_same 1.0
compare "ours vs the shell's .import" csv_ours csv_import
compare "ours vs sqlite-utils insert --csv" csv_ours csv_utils
compare "ours vs csvkit's csvsql --insert" csv_ours csv_kit
printf '%-44s 100,000 rows %d kB, 400,000 rows %d kB\n' "ours, peak memory" "$(peak csv_ours)" "$(peak csv_ours4)"

for i in $(seq 1 "$runs"); do
  rm -f data/*.cdb Convert.log
  measure mdb_ours "$batch" --suffix=yes --overwrite=yes --target data "$scratch/large.mdb"
  measure mdb_unverified "$batch" --no-verify --suffix=yes --overwrite=yes --target data "$scratch/large.mdb"
  rm -f export.db
  sqlite3 export.db 'CREATE TABLE Recordings ("Video Title" TEXT, Stars TEXT, Genre TEXT, Media TEXT, Volume TEXT, Location TEXT, Plot TEXT, RecID INTEGER);'
  measure mdb_export bash -c "{ echo 'BEGIN;'; MDBICONV=WINDOWS-1252 mdb-export -I sqlite -H '$scratch/large.mdb' Recordings; echo 'COMMIT;'; } | sqlite3 export.db"
  measure mdb_pass "$build/bench/odbc-pass" "$scratch/large.mdb"
  measure mdb_reader "$build/libexec/cfconvert/cfconvert-mdb-reader" "$scratch/large.mdb"
  python3 "$root/bench/peak_of_all.py" "$scratch/all" "$batch" --suffix=yes --overwrite=yes --target data "$scratch/large.mdb" 2>/dev/null
  cat "$scratch/all" >>"$scratch/mdb_all"
done
echo
echo "Access road, 100,000 rows:"
compare "ours vs mdb-export piped into sqlite3" mdb_ours mdb_export 1.0
compare "ours vs one plain ODBC pass" mdb_ours mdb_pass
compare "ours --no-verify vs mdb-export into sqlite3" mdb_unverified mdb_export 2.0
compare "ours --no-verify vs one plain ODBC pass" mdb_unverified mdb_pass 1.5
compare "ours, verified vs --no-verify" mdb_ours mdb_unverified 1.15
printf '%-44s %7.3f s, peak %d kB\n' "the second reader alone" "$(median mdb_reader)" "$(peak mdb_reader)"
printf '%-44s %d kB\n' "ours, peak of all its processes together" "$(sort -n "$scratch/mdb_all" | tail -n 1)"
# The phases: the driver's pass and the second reader run side by side in
# processes of their own; clean-up and SQLite are what the conversion adds.
awk -v pass="$(median mdb_pass)" -v reader="$(median mdb_reader)" -v plain="$(median mdb_unverified)" \
    -v ours="$(median mdb_ours)" 'BEGIN {
  printf "%-44s driver %.3f s, second reader %.3f s (beside it), clean-up and SQLite %.3f s, checking %.3f s\n",
         "split by phase", pass, reader, plain - pass, ours - plain }'
echo "rows: CSV $(sqlite3 same.db 'SELECT count(*) FROM Recordings') (same statements), Access $(sqlite3 data/large.cdb 'SELECT count(*) FROM Recordings'), exporter $(sqlite3 export.db 'SELECT count(*) FROM Recordings')"
