#!/usr/bin/env bash
# Installs the Debian 12 packages that the Linux build, its tests and the dialog need.
# Does nothing when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libgtest-dev
  libacl1-dev acl          # directory access rules on the stand-in machine
  libchm-dev               # the help viewer reads .chm files
  fp-utils                 # chmcmd builds the test help file
  xvfb xauth xdotool imagemagick   # the dialog on a virtual display, screenshots
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
