#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo use.
# Idempotent: when everything is present it runs no apt command at all.
set -euo pipefail

packages=(
  build-essential cmake g++ gcc make pkg-config
  libgtest-dev googletest
  llvm-14-tools python3
  valgrind tzdata
  mariadb-server libmariadb-dev
  php-cli curl
  chromium
  libhpdf-dev poppler-utils qpdf
  lua5.4
  time
  strace
  php8.2-fpm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
