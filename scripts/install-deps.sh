#!/bin/sh
# Installs the Debian 12 packages the build, the tests and the program need. Skips apt when all are there.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config ccache git clang-format patch
  juce-modules-source libasound2-dev libjack-jackd2-dev libcurl4-gnutls-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev libgtk-3-dev
  zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
  libgtest-dev libgmock-dev googletest xvfb xauth x11-utils fonts-dejavu-core fonts-symbola chromium jackd2 clang libclang-rt-14-dev lld"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
