#!/usr/bin/env bash
# The driver registration the package makes and removes
# (resources/odbc/cfconvert-register-driver), on a private odbcinst.ini: every
# byte of the user's outside the section stays, the section is found as
# unixODBC finds it, and a registration is made or removed in one go,
# whatever its UsageCount.
#
# Usage: bash tests/package/register_driver_test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
register="$root/resources/odbc/cfconvert-register-driver"
export ODBCSYSINI="$(mktemp -d)"
trap 'rm -rf "$ODBCSYSINI"' EXIT
ini="$ODBCSYSINI/odbcinst.ini"
ours=/usr/lib/cfconvert/libcfconvert_odbcsetup.so
failed=0
checks=0
# check NAME BEFORE EXPECTED COMMAND...: runs the command on BEFORE and compares.
check() {
  local name="$1" before="$2" expected="$3"
  shift 3
  checks=$((checks + 1))
  printf '%b' "$before" >"$ini"
  "$register" "$@"
  if [ "$(cat "$ini")" != "$(printf '%b' "$expected")" ]; then
    echo "register-driver: FAILED: $name"; echo "--- got:"; cat "$ini"; echo "--- expected:"; printf '%b\n' "$expected"
    failed=$((failed + 1))
  fi
}
section="[Microsoft Access Driver (*.mdb)]\nDescription = Microsoft Access files, read through mdbtools\nDriver = /mdb.so\nSetup = $ours\nFileUsage = 1\n"
user="# my drivers\n[PostgreSQL]\nDriver=/x/psql.so\n\n"

check "registered where none was, the user's lines kept" "$user" "$user$section" install "$ours" /mdb.so
check "registered in an empty file" "" "$section" install "$ours" /mdb.so
check "registered again: nothing changes" "$user$section" "$user$section" install "$ours" /mdb.so
check "a lower-case key naming a library that is gone, counted 80 times: replaced in one go" \
  "$user[microsoft access driver (*.mdb)]\n; a note\nsetup = /gone/libsetup.so\nUsageCount=80\n\n[Last]\nA=1\n" \
  "$user; a note\n\n[Last]\nA=1\n\n$section" install "$ours" /mdb.so
check "a bare library name, which the loader finds: kept" \
  "[Microsoft Access Driver (*.mdb)]\nSetup=libodbcinst.so.2\n" \
  "[Microsoft Access Driver (*.mdb)]\nSetup=libodbcinst.so.2\n" install "$ours" /mdb.so
check "the user's own registration with a library that is there: kept" \
  "[Microsoft Access Driver (*.mdb)]\nDriver=/opt/d.so\nSetup=$register\n" \
  "[Microsoft Access Driver (*.mdb)]\nDriver=/opt/d.so\nSetup=$register\n" install "$ours" /mdb.so
check "removed with its count, the user's lines kept" "$user${section/FileUsage = 1/UsageCount=80}[Last]\nA=1\n" \
  "$user[Last]\nA=1\n" remove "$ours"
check "another's registration is not removed" "[Microsoft Access Driver (*.mdb)]\nSetup=/opt/s.so\n" \
  "[Microsoft Access Driver (*.mdb)]\nSetup=/opt/s.so\n" remove "$ours"

printf '%b' "$user" >"$ini"
chmod 640 "$ini"
"$register" install "$ours" /mdb.so
checks=$((checks + 2))
[ "$(stat -c %a "$ini")" = 640 ] || { echo "register-driver: FAILED: the file's mode is $(stat -c %a "$ini")"; failed=$((failed + 1)); }
[ -z "$(find "$ODBCSYSINI" -name '*.cfconvert-*')" ] || { echo "register-driver: FAILED: a temporary file is left"; failed=$((failed + 1)); }

echo "register-driver: $((checks - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
