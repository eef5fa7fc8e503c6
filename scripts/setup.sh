#!/usr/bin/env bash
# Sets up a Debian 12 machine for CFConvert, as root: installs the Debian
# packages that the build, the program and the tests need, builds the project,
# installs the ODBC driver-setup library and registers the Access driver with
# unixODBC. Running it again changes nothing that is already in place.
#
# Usage: bash scripts/setup.sh        (build folder: build/, or $CFC_BUILD_DIR)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CFC_BUILD_DIR:-$root/build}"
driver_name="Microsoft Access Driver (*.mdb)"

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libqt6svg6 xchm
  unixodbc unixodbc-dev odbc-mdbtools mdbtools
  libsqlite3-0 libsqlite3-dev sqlite3
  googletest libgtest-dev
  fonts-liberation fonts-dejavu-core xz-utils time bash-completion
  xvfb xdotool x11-utils imagemagick desktop-file-utils appstream orca
  dbus-daemon at-spi2-core python3-pyatspi qt6-gtk-platformtheme
  clang libclang-rt-14-dev
  locales
  debhelper dpkg-dev fakeroot lintian git
)

source "$root/scripts/debian_packages.sh"
install_missing "${packages[@]}"

# A locale whose upper case of "i" is not "I", for the test that letter case
# never follows the user's locale.
if ! locale -a 2>/dev/null | grep -qx 'tr_TR.iso88599'; then
  localedef -i tr_TR -f ISO-8859-9 tr_TR.ISO-8859-9
fi
# And one that writes numbers with a decimal comma, for the test that the
# driver's numbers are read alike under any locale (kept out of the locale
# archive, which every program maps whole: the memory-limit tests stay as they were).
if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  localedef --no-archive -i de_DE -f UTF-8 de_DE.UTF-8
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
cmake --install "$build" --component odbcsetup >/dev/null

# Register the Access driver: mdbtools' driver, and this project's setup library,
# which writes the data source (mdbtools ships none).
mdb_driver="$(dpkg -L odbc-mdbtools | grep '/libmdbodbc\.so$' | head -n 1)"
setup_library="$(grep -m1 'libcfconvert_odbcsetup\.so' "$build/install_manifest_odbcsetup.txt")"
current="$(odbcinst -q -d -n "$driver_name" 2>/dev/null || true)"
if ! { grep -qx "Driver=$mdb_driver" <<<"$current" && grep -qx "Setup=$setup_library" <<<"$current"; }; then
  "$root/resources/odbc/cfconvert-register-driver" replace "$setup_library" "$mdb_driver"
  echo "setup: registered the ODBC driver \"$driver_name\""
fi
