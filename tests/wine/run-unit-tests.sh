#!/bin/bash
# Runs the unit tests built for Windows (tools/build-windows.sh --tests) under Wine,
# through CTest, in one fresh prefix that reports Windows 7, with its own Xvfb.
#
# Usage: tests/wine/run-unit-tests.sh [-b BUILD_DIR] [ctest arguments...]
# Exits with CTest's exit code; CTest's own summary is the last thing it prints.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$ROOT/build-windows
while getopts b: opt; do
    case "$opt" in
        b) BUILD=$(cd "$OPTARG" && pwd) ;;
        *) echo "usage: $0 [-b BUILD_DIR] [ctest arguments...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

if ! [ -f "$BUILD/unit/CTestTestfile.cmake" ]; then
    echo "!! no unit tests in $BUILD/unit (build them with tools/build-windows.sh --tests)" >&2
    exit 1
fi

OUT=$BUILD/unit
WORK=$(mktemp -d /tmp/tolvane-wine-unit.XXXXXX)
# shellcheck source=lib.sh
. "$HERE/lib.sh"
cleanup() {
    prefix_end
    xvfb_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

xvfb_start || exit 1
prefix_new win7 || exit 1
# The prefix as the tests' machine: its drive_c is their drive C:.
TOLVANE_WINE_MACHINE=$(winepath -w "$WINEPREFIX" 2>/dev/null | tr -d '\r')
export TOLVANE_WINE_MACHINE

# One prefix for all: the programs run one after another.
(cd "$BUILD/unit" && ctest --output-on-failure --timeout 300 -j1 "$@")
