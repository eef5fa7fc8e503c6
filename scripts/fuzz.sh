#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each (two at
# a time, one for each core) for a bounded time (default 60 seconds) on a
# scratch corpus seeded from
# fuzz/corpus/<target>/ (the second reader's parser: from the .mdb fixtures and
# the real Access files of the test tree). Each target stops at its first
# finding, and the script fails. The damaged-file target converts through the
# driver's own process (built with the sanitizers too): what the driver does
# on a mutated file (a crash, a loop, memory without end) must end as a failed
# file within its limits, whose time and memory are set low here.
#
# Usage: bash scripts/fuzz.sh [SECONDS]      (after scripts/setup.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFC_FUZZ=ON >/dev/null
cmake --build "$build"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The targets' own scratch folders (cfconvert-fuzz-<pid>) go with it.
export TMPDIR="$scratch"
# AddressSanitizer leaves no room for an address-space limit: the driver's
# process gets one on its resident memory instead.
export ASAN_OPTIONS="detect_leaks=0:hard_rss_limit_mb=1024" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export CFC_DRIVER_SECONDS=5
seeds="$scratch/seeds-fuzz_jet_reader"
mkdir -p "$seeds"
tar -xJf "$root/tests/fixtures/real-access/real-access.tar.xz" -C "$seeds"
cp "$root"/tests/fixtures/*.mdb "$seeds"
find "$seeds" -size +300k -delete
# fuzz TARGET: runs one target for its time; its outcome in $scratch/TARGET.outcome.
fuzz() {
  local target="$1" log="$scratch/$1.log" seed="$root/fuzz/corpus/$1"
  mkdir -p "$scratch/$target"
  local options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$build/$target-")
  if [ "$target" = fuzz_mdb_damaged ]; then
    options+=(-max_len=131072)
  elif [ "$target" = fuzz_jet_reader ]; then
    options+=(-max_len=307200)
    seed="$seeds"
  else
    options+=(-max_len=65536)
  fi
  if (cd "$scratch" && "$build/fuzz/$target" "${options[@]}" "$scratch/$target" "$seed") >"$log" 2>&1; then
    local runs
    runs="$(grep -oE '^Done [0-9]+ runs' "$log" | tail -n 1 | grep -oE '[0-9]+' || echo '?')"
    echo "fuzz: $target: $runs executions in ${seconds}s" >"$scratch/$target.outcome"
  else
    { echo "fuzz: $target: FOUND A FAULT (input saved as $build/$target-*)"; tail -n 40 "$log"; } >"$scratch/$target.outcome"
    return 1
  fi
}
# Two targets at a time, one for each core; each keeps its whole time.
targets=(fuzz_mdb_damaged fuzz_jet_reader fuzz_csv_reader fuzz_cleanup_rules fuzz_csv_conversion fuzz_ini_edit)
failed=0
passed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for target in "${targets[@]:i:2}"; do
    fuzz "$target" &
    pids+=($!)
  done
  for j in "${!pids[@]}"; do
    target="${targets[i + j]}"
    if wait "${pids[j]}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    cat "$scratch/$target.outcome"
  done
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
