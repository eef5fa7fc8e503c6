#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), runs every test with CTest, the
# table of mutants (scripts/mutants.sh), the desktop check of the window in a
# real X server, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target for about a
# minute, and the Debian package (tests/package/package_check.sh). (For a
# quick loop while working: ctest --test-dir build.)
#
# Usage: bash scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CFC_BUILD_DIR:-$root/build}"

# Each stage is timed; the times are printed at the end, also when one fails.
times=()
stage() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  times+=("$(printf '%-34s %4d s' "$name" $((SECONDS - start)))")
}
print_times() {
  local status=$?
  echo "stage times:"
  for t in "${times[@]}"; do echo "  $t"; done
  echo "stages: ${#times[@]} passed, $((status == 0 ? 0 : 1)) failed"
}
# Qt's runtime folder for the programs the tests start (without one it makes
# /tmp/runtime-root and leaves it there); removed at the end.
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
trap 'print_times; rm -rf "$XDG_RUNTIME_DIR"' EXIT

stage "setup (packages, build)" bash "$root/scripts/setup.sh"
stage "tests" ctest --test-dir "$build" --output-on-failure -j2
# Each defence of the user's data removed in turn from a copy (tests/mutants.tsv): its tests must fail.
stage "mutants" bash "$root/scripts/mutants.sh"
# The program in a real X server, driven by keys, with screenshots in build/desktop-check/.
stage "desktop check" bash "$root/tests/desktop/desktop_check.sh" "$build"
stage "sanitizer build and tests" bash "$root/scripts/sanitize.sh"
stage "fuzz targets" bash "$root/scripts/fuzz.sh" "${CFC_FUZZ_SECONDS:-60}"
# The Debian package: built and checked by lintian; installed, used and purged under CI=true.
stage "Debian package" bash "$root/tests/package/package_check.sh"
