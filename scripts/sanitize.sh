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
# -O1 with line tables only: what the sanitizers need for exact reports with
# file and line, at half the build time of -O2 with full debug information.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFC_SANITIZE=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build"
# The installer library is loaded and released for each registration; kept
# loaded for the whole process, its frames stay readable in leak reports, so the
# suppressions can name it.
export LD_PRELOAD="libodbcinst.so.2"
# Reports go to files, not to descriptor 2: the driver's process writes its
# descriptor 2 into a file the program reads as the driver's words, and a
# report written there would be taken for them and lost. They are printed when
# a test failed.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Every report, from any process (a test, the programs it starts, the second
# reader), lands in the folder and fails the stage; a process that stopped on
# one exits with a status of its own (86), so it is not taken for a test's
# plain failure.
# intercept_tls_get_addr=0: the runtime of gcc 12 (as of LLVM up to 16) takes a
# dynamic TLS block that happens to start 16 bytes past a page boundary for the
# header an old glibc (2.19) put there, and reads the two words before it as
# the block's place and length. glibc 2.25 and later put no such header there,
# so the leak check walks a range that points at nothing and crashes ("Tracer
# caught signal 11"). Whether a block lands there depends on the heap's layout,
# so some machines saw it on every run and others never. The driver holds such
# a block (it is loaded with dlopen and has thread-local storage). Without the
# interceptor the leak check stays on; it only no longer scans dynamic TLS
# blocks for pointers, which could add a report but never hide one.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0:verify_asan_link_order=0:strict_string_checks=1:detect_stack_use_after_return=1:exitcode=86:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86:log_path=$reports/ubsan"
passed=true
ctest --test-dir "$build" --output-on-failure -j2 || passed=false
# A process killed while its exit-time leak check ran (the program ends its
# helpers at once on a stop or a verdict; tests kill programs they started)
# leaves the checker's one note that the process's threads had gone: the check
# never finished, so there is nothing to report. Such files are named and set
# aside; anything else in a report fails the stage.
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  if ! grep -qvE '^==[0-9]+==Unable to get registers from thread [0-9]+\.$' "$report"; then
    echo "sanitize: $(basename "$report"): a process was killed during its leak check; nothing to report"
    rm -f "$report"
  fi
done
if [ -n "$(ls -A "$reports")" ]; then
  passed=false
  for report in "$reports"/*; do
    echo "== sanitizer report $report"
    cat "$report"
  done
  # The checker's own failure (it crashed while it walked the threads) is no
  # finding in our code: it is named, and the stage fails all the same.
  if grep -lqE 'LeakSanitizer has encountered a fatal error|Tracer caught signal' "$reports"/*; then
    echo "sanitize: the leak checker itself failed (see the reports above); this is no finding in the code, but the stage cannot pass without its check"
  fi
fi
$passed
