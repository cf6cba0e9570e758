#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Non-interactive and idempotent: nothing is fetched when all packages are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang lld libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  ffmpeg libsdl2-dev
  # GUI
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6svg6-dev
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev libqt6webenginecore6-bin
  qt6-tools-dev-tools libgl-dev libxkbcommon-dev
  # libraries
  libopencv-dev libopencv-contrib-dev opencv-data libtinyxml2-dev zlib1g-dev libzip-dev libsodium-dev
  # archive interop, fonts for words drawn into skin bitmaps
  zip unzip fonts-noto-cjk fonts-dejavu-core fonts-liberation
  # running and looking at the program
  xvfb xauth x11-utils sox imagemagick poppler-utils jq
  # removable drive discovery: udev devices and the mount table
  libudev-dev libmount-dev
  # fake USB drives for the drive tests
  umockdev libumockdev-dev
  # the Debian package and the validators of its desktop entry and metainfo
  dpkg-dev file desktop-file-utils appstream lintian
  # manual pages, built from their scdoc sources
  scdoc man-db
  # a private session bus for the desktop notification test
  dbus-daemon
  # the tree's shape check (scripts/check-house.py): its language and the function lengths
  python3 universal-ctags
  # the map page's library, copied into its resources at build time
  libjs-leaflet
  # offline map tiles: MBTiles files read through Qt SQL's SQLite driver
  libqt6sql6-sqlite
  # tests: a real GPX reader checks the exported tracks
  gpsbabel
  # tests: a real photograph with a face for the privacy blur's detection
  python3-skimage
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
