#!/usr/bin/env bash
# The package check: builds the Debian package (scripts/package.sh, lintian
# included), checks its files and control fields, and, where installing
# packages is acceptable (CI=true), installs it with apt, converts a fixture
# with the installed cfconvert-batch through the driver registration the
# package made, starts the installed window, and purges it again: no file of
# the package and no registration it made may remain. The registration goes to
# a private odbcinst.ini (ODBCSYSINI), so the machine's own stays as it is.
#
# Usage: bash tests/package/package_check.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fail() { echo "package check: FAILED: $*" >&2; exit 1; }
step() { echo "package check: $*"; }

bash "$root/scripts/package.sh" | tail -n 3
deb="$(ls "${CFC_PACKAGE_DIR:-$root/build-package}"/cfconvert_*_"$(dpkg --print-architecture)".deb)"
triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

files="$(dpkg-deb -c "$deb" | awk '{ print $6 }')"
for f in ./usr/bin/CFConvert ./usr/bin/cfconvert-batch ./usr/libexec/cfconvert/cfconvert-mdb-reader \
         ./usr/libexec/cfconvert/cfconvert-odbc-reader ./usr/libexec/cfconvert/cfconvert-register-driver \
         "./usr/lib/$triplet/cfconvert/libcfconvert_odbcsetup.so" ./usr/share/applications/cfconvert.desktop \
         ./usr/share/icons/hicolor/scalable/apps/cfconvert.svg ./usr/share/metainfo/org.cinefiler.cfconvert.metainfo.xml \
         ./usr/share/man/man1/CFConvert.1.gz ./usr/share/man/man1/cfconvert-batch.1.gz \
         ./usr/share/bash-completion/completions/cfconvert-batch ./usr/share/cfconvert/cfconvert-help.html; do
  grep -qx -- "$f" <<<"$files" || fail "the package lacks $f"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for d in odbc-mdbtools unixodbc libsqlite3-0 libqt6widgets6; do
  grep -qE "(^|, )$d( |,|$)" <<<"$depends" || fail "Depends lacks $d: $depends"
done
# A font made to Arial's metrics, which the window's layout is measured in.
grep -qF "fonts-liberation | fonts-liberation2 | fonts-croscore" <<<"$depends" ||
  fail "Depends lacks a font with Arial's metrics: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "xchm" ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
step "files and control fields of $(basename "$deb")"

if [ "${CI:-}" != "true" ]; then
  step "installing the package is left to CI (CI=true): not installed here"
  echo "package-check: 1 passed, 0 failed"
  exit 0
fi
# An installed cfconvert is the user's: apt would not run our scripts again, and the purge would remove it.
if [ "$(dpkg-query -W -f='${db:Status-Status}' cfconvert 2>/dev/null)" = "installed" ]; then
  step "cfconvert is installed on this machine: the install check leaves it as it is (apt-get purge cfconvert to run it)"
  echo "package-check: 1 passed, 0 failed"
  exit 0
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
driver="Microsoft Access Driver (*.mdb)"
install_package() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
        >"$scratch/apt.log" 2>&1; } || { cat "$scratch/apt.log" >&2; fail "apt could not install the package"; }
}
purge_package() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq cfconvert >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; fail "apt could not purge the package"; }
}

# Installed: the package registers the driver with its own setup library.
export ODBCSYSINI="$scratch/sys" ODBCINI="$scratch/odbc.ini"
mkdir -p "$ODBCSYSINI"
: >"$ODBCSYSINI/odbcinst.ini"
install_package
odbcinst -q -d -n "$driver" | grep -qx "Setup=/usr/lib/$triplet/cfconvert/libcfconvert_odbcsetup.so" ||
  fail "the package did not register the driver: $(cat "$ODBCSYSINI/odbcinst.ini")"
[ "$(/usr/bin/cfconvert-batch --version)" = "cfconvert-batch 2.0.0" ] || fail "--version"
/usr/bin/cfconvert-batch --help | grep -q '^usage: cfconvert-batch' || fail "--help"
man -w cfconvert-batch >/dev/null && man -w CFConvert >/dev/null || fail "man does not know the programs"
desktop-file-validate /usr/share/applications/cfconvert.desktop || fail "the desktop entry is not valid"
appstreamcli validate --no-net /usr/share/metainfo/org.cinefiler.cfconvert.metainfo.xml >/dev/null ||
  fail "the metainfo is not valid"
mkdir -p "$scratch/work/data"
cp "$root/tests/fixtures/catalog.mdb" "$scratch/work/"
(cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" /usr/bin/cfconvert-batch --suffix=yes catalog.mdb \
  >"$scratch/batch.out" 2>"$scratch/batch.err") || { cat "$scratch/batch.err" >&2; fail "the installed cfconvert-batch"; }
[ "$(sqlite3 "$scratch/work/data/catalog.cdb" 'SELECT count(*) FROM Recordings')" = "16" ] ||
  fail "the installed cfconvert-batch did not convert catalog.mdb whole"
(cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen exec /usr/bin/CFConvert \
  >"$scratch/window.log" 2>&1) &
window=$! # the subshell became the program (exec): its own pid
sleep 2
kill -0 "$window" 2>/dev/null || { cat "$scratch/window.log" >&2; fail "the installed window did not start"; }
kill "$window"
wait "$window" 2>/dev/null || true
step "installed: registration, --version, --help, man pages, desktop entry, metainfo, a conversion, the window"

# Purged: nothing of the package, and not its registration, remains.
purge_package
dpkg-query -W cfconvert >/dev/null 2>&1 && [ -n "$(dpkg-query -W -f='${db:Status-Status}' cfconvert)" ] &&
  [ "$(dpkg-query -W -f='${db:Status-Status}' cfconvert)" != "not-installed" ] && fail "the package is still known"
for f in $files; do
  [ -f "${f#.}" ] && fail "${f#.} remains after the purge"
done
odbcinst -q -d -n "$driver" >/dev/null 2>&1 && fail "the registration remains: $(cat "$ODBCSYSINI/odbcinst.ini")"
step "purged: no file and no registration remain"

# A registration of that name the user made for another driver file is kept, installed and purged.
printf '[%s]\nDriver = /opt/other/libdriver.so\n' "$driver" >"$ODBCSYSINI/odbcinst.ini"
before="$(cat "$ODBCSYSINI/odbcinst.ini")"
install_package
[ "$(cat "$ODBCSYSINI/odbcinst.ini")" = "$before" ] || fail "the package changed the user's registration"
purge_package
[ "$(cat "$ODBCSYSINI/odbcinst.ini")" = "$before" ] || fail "the purge changed the user's registration"
step "a registration the user made is kept"

# A registration whose setup library is gone (a source install removed) is replaced.
printf '[%s]\nDriver = /opt/other/libdriver.so\nSetup = /usr/local/lib/cfconvert/gone.so\n' "$driver" \
  >"$ODBCSYSINI/odbcinst.ini"
install_package
odbcinst -q -d -n "$driver" | grep -qx "Setup=/usr/lib/$triplet/cfconvert/libcfconvert_odbcsetup.so" ||
  fail "a registration whose setup library is gone was kept: $(cat "$ODBCSYSINI/odbcinst.ini")"
purge_package
step "a registration whose setup library is gone is replaced"
echo "package-check: 5 passed, 0 failed"
