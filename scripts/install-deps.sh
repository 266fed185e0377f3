#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages.
# Idempotent and quiet when everything is already there; run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev
  libpng-dev libopenexr-dev nlohmann-json3-dev
  libcairo2-dev libfreetype-dev fonts-dejavu-core
  nodejs chromium
  wine wine64  # 64-bit Wine only: the module and its probe are x86-64
  locales      # localedef, for the locale with a decimal comma below
  strace       # the tool's ending tests hold a write in its flush with it
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale that writes numbers with a decimal comma, for the tests that check
# that numbers keep their point whatever the locale (glibc names it
# de_DE.utf8 in `locale -a`).
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the locale de_DE.UTF-8"
  localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
