#!/usr/bin/env bash
# Installs the Debian packages the build needs, without their recommended packages; as
# another user prints the apt-get line.
set -euo pipefail
packages=(cmake ninja-build g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev
  libbenchmark-dev libvterm-dev clang libclang-rt-14-dev clang-format clang-tidy
  midicsv planetblupi-music-midi libsmf-dev nlohmann-json3-dev libcli11-dev python3-mido
  libxml2-utils groff-base bash-completion libzip-dev musescore3 lilypond)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
