# Sourced by the project's scripts: installs the Debian packages named that are
# not installed yet (apt-get update first), as root; installs nothing when all are.
#
# Usage: source scripts/debian_packages.sh; install_missing NAME...
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}
