#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again; runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  brotli
  cmake
  dbus
  dbus-x11
  fonts-noto-cjk
  g++
  g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  gir1.2-glib-2.0
  googletest
  imagemagick
  libbrotli-dev
  libgtest-dev
  libgmock-dev
  libgtk-3-dev
  libwebkit2gtk-4.1-dev
  libx11-dev
  nlohmann-json3-dev
  openbox
  pkg-config
  python3
  python3-brotli
  python3-dbus
  python3-gi
  python3-pil
  wmctrl
  x11-utils
  xdotool
  xvfb
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
