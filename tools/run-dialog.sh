#!/usr/bin/env bash
# Opens the properties dialog on a ready stand-in machine.
#
#   tools/run-dialog.sh                  install what is needed, build, prepare the
#                                        machine, open the dialog
#   tools/run-dialog.sh --screenshots D  the same, then a PNG of each of the five pages
#                                        into the directory D, and the dialog closed
#
# With a display (DISPLAY set) the dialog opens there and the script ends when it is
# closed. Without one it is shown on a virtual display (Xvfb), a screenshot is saved,
# the script says where, and the dialog is closed again.
#
# Environment: BUILD_DIR (default: build) and TOLVANE_MACHINE (default: the machine
# directory demo-machine inside the build directory). A machine directory that already
# holds the settings root is used as it is, with whatever was saved in it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
case "$build" in /*) ;; *) build=$top/$build ;; esac
shots=
if [ "${1:-}" = "--screenshots" ]; then
  shots=${2:?"--screenshots needs a directory"}
  mkdir -p "$shots"
  shots=$(cd "$shots" && pwd)
fi
export LC_ALL=C.UTF-8

"$top/tools/install-deps.sh"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tolvane >/dev/null
tolvane=$build/tolvane

export TOLVANE_MACHINE=${TOLVANE_MACHINE:-$build/demo-machine}
mkdir -p "$TOLVANE_MACHINE"

# A virtual display when there is none.
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -f "${displayfile:-}"
}
trap cleanup EXIT
headless=
if [ -z "${DISPLAY:-}" ] || [ -n "$shots" ]; then
  headless=yes
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
  [ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$displayfile")
fi

# The machine, prepared once:
#  1. the settings directory tree, recorded in the registry as the settings root;
#  2. the provider registered with the fax service, which records its library path
#     (ImageName) in the provider key; the stand-in service only wants the file to exist;
#  3. the fax server's name and port and a debug file in the provider key, written into
#     the machine's registry file (system.reg, regedit's text format) while no program
#     runs, as an administrator would import a .reg file.
hive=$TOLVANE_MACHINE/system.reg
if ! grep -q 'Ordwell Solutions\\Tolvane\]' "$hive" 2>/dev/null; then
  echo "Preparing the machine in $TOLVANE_MACHINE"
  "$tolvane" /installConfig 'C:\Tolvane' 2>/dev/null
  mkdir -p "$TOLVANE_MACHINE/drive_c/Program Files/Tolvane"
  printf 'Tolvane fax service provider (stand-in)\n' \
    >"$TOLVANE_MACHINE/drive_c/Program Files/Tolvane/TolvaneFSP.dll"
  "$tolvane" /installFSP 'C:\Program Files\Tolvane\TolvaneFSP.dll' 2>/dev/null
  cat >>"$hive" <<'REG'

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Fax\Device Providers\Tolvane]
"DebugFile"="C:\\fax-trace.log"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Fax\Device Providers\Tolvane\0]
"ServerName"="fax.example.org"
"ServerPort"=dword:000011cf
REG
fi

if [ -z "$headless" ]; then
  echo "Opening the dialog on $DISPLAY (machine: $TOLVANE_MACHINE)"
  "$tolvane" 2>/dev/null || true   # a dialog run always ends with exit code -1
  exit 0
fi

"$tolvane" 2>/dev/null &
program=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tolvane 4.0 Properties$' | head -n1)
[ -n "$window" ] || { echo "The dialog did not open" >&2; kill "$program"; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$window"

shoot() {   # the dialog's window into $1
  sleep 0.3
  import -window "$window" "$1"
}

if [ -n "$shots" ]; then
  # The dialog opens on the Server page; Ctrl+Page Up goes one page to the left.
  names=(general advanced user-defaults server tagline)
  shoot "$shots/dialog-${names[3]}.png"
  for page in 2 1 0; do
    xdotool key --window "$window" ctrl+Prior
    shoot "$shots/dialog-${names[$page]}.png"
  done
  for _ in 1 2 3 4; do xdotool key --window "$window" ctrl+Next; done
  shoot "$shots/dialog-${names[4]}.png"
  echo "Screenshots of the five pages:"
  for name in "${names[@]}"; do echo "  $shots/dialog-$name.png"; done
else
  shot=$build/tolvane-dialog.png
  shoot "$shot"
  echo "No display: the dialog was shown on a virtual display. Screenshot: $shot"
fi

xdotool key --window "$window" Escape
for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
wait "$program" 2>/dev/null || true
