#!/usr/bin/env bash
# Builds the Debian package of CFConvert, cfconvert_<version>-1_<arch>.deb, from
# the files git tracks (a clean tree, whatever else lies in the work tree),
# with Debian's own tools (debhelper, dpkg-buildpackage), and checks it with
# lintian. The version is the project's, from CMakeLists.txt. Installs the
# Debian packages it needs to build when they are missing (as root).
#
# Usage: bash scripts/package.sh      (package in build-package/, or $CFC_PACKAGE_DIR)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${CFC_PACKAGE_DIR:-$root/build-package}"

packages=(
  build-essential debhelper dpkg-dev fakeroot lintian git
  cmake ninja-build pkg-config qt6-base-dev libgl-dev unixodbc-dev libsqlite3-dev
)
source "$root/scripts/debian_packages.sh"
install_missing "${packages[@]}"

version="$(sed -n 's/^project(CFConvert VERSION \([0-9]*\.[0-9]*\.[0-9]*\)[. ].*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/cfconvert-$version"
git -C "$root" ls-files -z | (cd "$root" && xargs -0 cp --parents -t "$out/cfconvert-$version")
cat >"$out/cfconvert-$version/debian/changelog" <<CHANGES
cfconvert ($version-1) unstable; urgency=medium

  * CFConvert $version.

 -- CineFiler developers <developers@cinefiler.org>  $(date -R)
CHANGES

(cd "$out/cfconvert-$version" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log" >&2; echo "package: dpkg-buildpackage failed (log: $out/build.log)" >&2; exit 1; }
deb="$out/cfconvert_${version}-1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package: $deb was not made" >&2; exit 1; }

echo "package: lintian"
# lintian leaves a cache file of its own (mldbm-elf-*) in TMPDIR: a folder of ours, removed after.
lintian_tmp="$(mktemp -d)"
TMPDIR="$lintian_tmp" lintian --info --display-info --fail-on error,warning "$deb" || { rm -rf "$lintian_tmp"; exit 1; }
rm -rf "$lintian_tmp"
echo "package: $deb"
