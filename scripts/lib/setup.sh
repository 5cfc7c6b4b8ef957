# Shared by scripts/test-all and scripts/demo: Debian packages the build needs.

# camlift_require_packages PACKAGE...: as root, installs the missing ones; as
# anyone else, prints the apt-get line to run and fails when any is missing.
camlift_require_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them, then run this again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  echo "Installing missing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update </dev/null && apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
}
