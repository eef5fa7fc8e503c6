#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh) and runs every test with CTest.
#
# Usage: bash scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
ctest --test-dir "${CFC_BUILD_DIR:-$root/build}" --output-on-failure -j2
