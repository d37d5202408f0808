#!/usr/bin/env bash
# Installs every Debian package Harbor needs to build, test, benchmark and fuzz.
# Idempotent; run as root on a fresh machine. Nothing is fetched from outside Debian.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  g++ clang-14 libclang-rt-14-dev lld-14 lld
  libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.4-dev lua5.4 lua-cjson
  libsqlcipher-dev sqlcipher
  zlib1g-dev libssl-dev libcurl4-openssl-dev
  rapidjson-dev libzip-dev libpng-dev libfreetype-dev fonts-dejavu-core fonts-wqy-microhei
  libcpp-httplib-dev libconcurrentqueue-dev libcli11-dev libutfcpp-dev
  libsdl2-dev xvfb xdotool imagemagick
  curl python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
