#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again; runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  appstream
  at-spi2-core
  brotli
  clang-19
  cmake
  dbus
  dbus-x11
  dconf-cli
  dconf-service
  desktop-file-utils
  dpkg-dev
  fcitx5
  fcitx5-frontend-gtk3
  fcitx5-hangul
  fonts-noto-cjk
  g++
  g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  gir1.2-glib-2.0
  gir1.2-gtk-3.0
  googletest
  hunspell-en-us
  hunspell-ko
  ibus
  ibus-gtk3
  ibus-hangul
  imagemagick
  iproute2
  libbrotli-dev
  libclang-rt-19-dev
  libfuzzer-19-dev
  libgtest-dev
  libgmock-dev
  libglib2.0-bin
  libgtk-3-dev
  libwebkit2gtk-4.1-dev
  libx11-dev
  libxtst-dev
  lintian
  man-db
  nlohmann-json3-dev
  nsis
  nodejs
  openbox
  pkg-config
  python3
  python3-brotli
  python3-dbus
  python3-gi
  python3-pefile
  python3-pyatspi
  python3-pil
  wine
  wine64
  weston
  wmctrl
  x11-utils
  xclip
  xdotool
  xvfb
  xwayland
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

# The Windows build compiles Brotli's decoder from Debian's source package:
# make the archive's source indexes known (a deb-src copy of the binary
# entries, in a file of our own), then unpack the package once.
brotli_source_dir=/usr/local/src/selvaro-deps/brotli
if [ ! -d "$brotli_source_dir/c/dec" ]; then
  if ! grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*\<deb-src\>)' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        as_root tee /etc/apt/sources.list.d/selvaro-deb-src.sources >/dev/null
    else
      sed -nE 's/^deb[[:space:]]+/deb-src /p' /etc/apt/sources.list |
        as_root tee /etc/apt/sources.list.d/selvaro-deb-src.list >/dev/null
    fi
  fi
  as_root apt-get update -q
  unpack_dir=$(mktemp -d)
  # The newest source first; the release's own when an update's source is not served.
  (cd "$unpack_dir" && { as_root apt-get source -q brotli ||
    as_root apt-get source -q "brotli/$(. /etc/os-release && echo "$VERSION_CODENAME")"; })
  as_root mkdir -p "$(dirname "$brotli_source_dir")"
  as_root mv "$unpack_dir"/brotli-*/ "$brotli_source_dir"
  as_root rm -rf "$unpack_dir"
fi
