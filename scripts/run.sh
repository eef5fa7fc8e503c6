#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh) and runs the program. Arguments are
# handed to it.
#
# Usage: bash scripts/run.sh [ARGUMENTS...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CFC_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
exec "$build/batch/cfconvert-batch" "$@"
