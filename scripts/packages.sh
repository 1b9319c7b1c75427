# Sourced by the build and test scripts: need_packages PURPOSE PACKAGE...
# makes sure the Debian packages are installed. As root it installs the
# missing ones, saying which; as another user it names them and the command
# that installs them, and stops. Returns 1 where dpkg-query is missing, so the
# caller can fall back to what CMake finds.
need_packages() {
  local purpose=$1
  shift
  command -v dpkg-query >/dev/null 2>&1 || return 1
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages $purpose: ${missing[*]}" >&2
    # A fresh Debian has no sudo unless it was set up with one.
    if command -v sudo >/dev/null 2>&1; then
      echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
    else
      echo "Install them as root with:  apt-get install ${missing[*]}" >&2
    fi
    exit 1
  fi
  echo "Installing the packages $purpose: ${missing[*]}"
  local log
  log=$(mktemp)
  if ! { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
         DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
           --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "Installing ${missing[*]} failed" >&2
    exit 1
  fi
  rm -f "$log"
}
