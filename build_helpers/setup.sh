#!/usr/bin/env bash
# Installs the Debian packages the build needs, without their recommended packages; as
# another user prints the apt-get line.
set -euo pipefail
packages=(cmake ninja-build g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev
  libbenchmark-dev libvterm-dev clang libclang-rt-14-dev clang-format clang-tidy
  midicsv planetblupi-music-midi libsmf-dev nlohmann-json3-dev libcli11-dev python3-mido
  libxml2-utils groff-base bash-completion libzip-dev musescore3 lilypond nodejs librsvg2-bin)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Verovio for the score tests, from the npm registry at the version the lock file names.
verovio_dir="$(dirname "$0")/../tests/verovio"
install_verovio() {
  [[ -d "$verovio_dir/node_modules/verovio" ]] && return 0
  command -v npm >/dev/null || return 0
  npm ci --prefix "$verovio_dir" --no-audit --no-fund >/dev/null 2>&1 ||
    echo "Verovio not installed (npm ci in tests/verovio failed): its test is skipped" >&2
}
if [[ ${#missing[@]} -eq 0 ]]; then
  install_verovio
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_verovio
