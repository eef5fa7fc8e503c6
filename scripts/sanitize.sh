#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs the whole test suite there, leak reports on.
# Reports that come from inside Debian's libraries are suppressed, each with its
# reason, in tests/sanitizers/lsan.supp.
#
# Usage: bash scripts/sanitize.sh      (after scripts/setup.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFC_SANITIZE=ON >/dev/null
cmake --build "$build"
# The installer library is loaded and released for each registration; kept
# loaded for the whole process, its frames stay readable in leak reports, so the
# suppressions can name it.
export LD_PRELOAD="libodbcinst.so.2"
# Reports go to files, not to descriptor 2: the ODBC layer points that at an
# in-memory file while the driver works, and a report written then would be
# taken for the driver's output and lost. They are printed when a test failed.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:strict_string_checks=1:detect_stack_use_after_return=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
if ! ctest --test-dir "$build" --output-on-failure -j2; then
  for report in "$reports"/*; do
    [ -f "$report" ] && { echo "== sanitizer report $report"; cat "$report"; }
  done
  exit 1
fi
