#!/bin/bash
# Builds the Windows product, build-windows/Tolvane.exe, on Debian 12: mingw-w64, the
# cached static wxMSW (tools/build-wxmsw.sh), then the program cross-compiled with
# CMake. The same build makes what the Wine tests need beside it, in build-windows/wine/:
# the stand-in winfax.dll and a probe that reads the program's windows.
#
# Usage: tools/build-windows.sh [--tests] [--build-dir=DIR]
#   --tests  also cross-compile the unit tests that run under Wine (build-windows/unit,
#            GoogleTest built from Debian's sources with mingw-w64); the Linux test
#            suite itself is never part of this build
#   --build-dir=DIR  build there instead of build-windows/
# Environment: TOLVANE_CACHE (where the wxMSW build is cached), BUILD_TYPE (Release),
# TOLVANE_JOBS (parallel compile jobs; default: the number of CPUs).
#
# Two builds of one commit give the same Tolvane.exe byte for byte, wherever the source,
# the build directory and the wxMSW cache lie: the link writes no time stamp into the
# program, the compiler records none of these paths (see CMakeLists.txt), and wxMSW is
# built for a fixed prefix (see tools/build-wxmsw.sh).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-windows
unit_tests=OFF
for a in "$@"; do
    case "$a" in
        --tests) unit_tests=ON ;;
        --build-dir=?*) BUILD=$(mkdir -p "${a#--build-dir=}" && cd "${a#--build-dir=}" && pwd) ;;
        *) echo "usage: $0 [--tests] [--build-dir=DIR]" >&2; exit 2 ;;
    esac
done
jobs=${TOLVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}

. "$ROOT/tools/lib/apt-install.sh"
packages=(cmake make)
[ "$unit_tests" = ON ] && packages+=(googletest)
apt_install "${packages[@]}"

WX_PREFIX=$("$ROOT/tools/build-wxmsw.sh")
# The prefix as wx-config names it in the include paths it gives the compiler (with
# the links resolved): the one CMakeLists.txt maps to a fixed name.
WX_PREFIX=$(sh "$WX_PREFIX/bin/wx-config" --prefix)

cmake -S "$ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DTOLVANE_WX_PREFIX="$WX_PREFIX" \
    -DwxWidgets_CONFIG_EXECUTABLE="$WX_PREFIX/bin/wx-config" \
    -DTOLVANE_TESTS=OFF \
    -DTOLVANE_WINE_UNIT_TESTS=$unit_tests
cmake --build "$BUILD" -j"$jobs"

if [ -f "$BUILD/Tolvane.exe" ]; then
    echo "== built $BUILD/Tolvane.exe"
else
    echo "!! $BUILD/Tolvane.exe was not built" >&2
    exit 1
fi
