#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh) and starts the program's window in the
# current folder, which becomes its working folder (Convert.log is written
# there, and a sub-folder "data" is the default target).
#
# Usage: bash scripts/run.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CFC_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
exec "$build/ui/CFConvert"
