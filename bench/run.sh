#!/usr/bin/env bash
# Benchmarks of the two conversion roads against the usual hand-made routes,
# in one run. Prints median wall times, their ratio, and peak memory (max RSS).
#
#   CSV road:    cfconvert-batch --csv  vs  sqlite3 ".import --csv --skip 1"
#                (and peak memory for a file four times as large)
#   Access road: cfconvert-batch        vs  BEGIN; mdb-export -I sqlite; COMMIT; | sqlite3
#
# Usage: bash bench/run.sh [RUNS]      (default 5 runs each; needs scripts/setup.sh done)
# Data: ../shared/fixtures/large.TXT.xz and large.mdb.xz, or $CFC_BENCH_DATA.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-5}"
batch="${CFC_BUILD_DIR:-$root/build}/batch/cfconvert-batch"
data="${CFC_BENCH_DATA:-$root/../shared/fixtures}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ODBCINI="$scratch/odbc.ini" XDG_CONFIG_HOME="$scratch/config"   # leave the user's files alone

echo "unpacking the large fixtures into $scratch"
xz -dc "$data/large.TXT.xz" >"$scratch/large.TXT"
xz -dc "$data/large.mdb.xz" >"$scratch/large.mdb"
{ cat "$scratch/large.TXT"; for _ in 1 2 3; do tail -n +2 "$scratch/large.TXT"; done; } >"$scratch/large4.TXT"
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
report() { # report LABEL OURS THEIRS GOAL
  local ours theirs
  ours=$(median "$2"); theirs=$(median "$3")
  printf '%-12s ours %7.3f s  reference %7.3f s  ratio %.2f (goal <= %s)\n' "$1" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')" "$4"
  printf '%-12s peak memory: ours %d kB  reference %d kB\n' "$1" "$(peak "$2")" "$(peak "$3")"
}

cd "$scratch/work"
for i in $(seq 1 "$runs"); do
  rm -f data/*.cdb Convert.log
  measure csv_ours "$batch" --csv --suffix=yes --overwrite=yes --target data "$scratch/large.TXT"
  rm -f shell.db
  sqlite3 shell.db 'CREATE TABLE Recordings (Title TEXT, Stars TEXT, Genre TEXT, Media TEXT, Volume TEXT, Location TEXT, Plot TEXT);'
  measure csv_shell sqlite3 shell.db ".import --csv --skip 1 $scratch/large.TXT Recordings"
done
rm -f data/*.cdb
measure csv_ours4 "$batch" --csv --suffix=yes --overwrite=yes --target data "$scratch/large4.TXT"
report "CSV" csv_ours csv_shell 1.3
printf '%-12s peak memory: 100,000 rows %d kB, 400,000 rows %d kB\n' "CSV" "$(peak csv_ours)" "$(peak csv_ours4)"

for i in $(seq 1 "$runs"); do
  rm -f data/*.cdb Convert.log
  measure mdb_ours "$batch" --suffix=yes --overwrite=yes --target data "$scratch/large.mdb"
  rm -f export.db
  sqlite3 export.db 'CREATE TABLE Recordings ("Video Title" TEXT, Stars TEXT, Genre TEXT, Media TEXT, Volume TEXT, Location TEXT, Plot TEXT, RecID INTEGER);'
  measure mdb_export bash -c "{ echo 'BEGIN;'; MDBICONV=WINDOWS-1252 mdb-export -I sqlite -H '$scratch/large.mdb' Recordings; echo 'COMMIT;'; } | sqlite3 export.db"
done
report "Access" mdb_ours mdb_export 1.5
echo "rows: CSV $(sqlite3 data/large.cdb 'SELECT count(*) FROM Recordings' 2>/dev/null || echo '?') (last Access run), shell import $(sqlite3 shell.db 'SELECT count(*) FROM Recordings'), exporter $(sqlite3 export.db 'SELECT count(*) FROM Recordings')"
