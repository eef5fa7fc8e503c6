#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), runs every test with CTest, the
# desktop check of the window in a real X server, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target for about a
# minute, and the Debian package (tests/package/package_check.sh). (For a
# quick loop while working: ctest --test-dir build.)
#
# Usage: bash scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${CFC_BUILD_DIR:-$root/build}"
ctest --test-dir "$build" --output-on-failure -j2
# The program in a real X server, driven by keys, with screenshots in build/desktop-check/.
bash "$root/tests/desktop/desktop_check.sh" "$build"
bash "$root/scripts/sanitize.sh"
bash "$root/scripts/fuzz.sh" "${CFC_FUZZ_SECONDS:-60}"
# The Debian package: built and checked by lintian; installed, used and purged under CI=true.
bash "$root/tests/package/package_check.sh"
