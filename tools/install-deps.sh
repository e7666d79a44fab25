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
  strace                   # tests pause or kill the program at a chosen system call
)

. "$(dirname "$0")/lib/apt-install.sh"
apt_install "${packages[@]}"
