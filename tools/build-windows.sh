#!/bin/bash
# Builds the Windows product, build-windows/Tolvane.exe, on Debian 12: mingw-w64, the
# cached static wxMSW (tools/build-wxmsw.sh), then the program cross-compiled with
# CMake. The same build makes what the Wine tests need beside it, in build-windows/wine/:
# the stand-in winfax.dll and a probe that reads the program's windows.
#
# Usage: tools/build-windows.sh [--tests]
#   --tests  also cross-compile the unit tests that run under Wine (build-windows/unit,
#            GoogleTest built from Debian's sources with mingw-w64); the Linux test
#            suite itself is never part of this build
# Environment: TOLVANE_CACHE (where the wxMSW build is cached), BUILD_TYPE (Release).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-windows
unit_tests=OFF
for a in "$@"; do
    case "$a" in
        --tests) unit_tests=ON ;;
        *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
    esac
done

need_install=()
for p in cmake make; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need_install+=("$p")
done
if [ "$unit_tests" = ON ]; then
    dpkg-query -W -f='${Status}' googletest 2>/dev/null | grep -q 'install ok installed' || need_install+=(googletest)
fi
if ((${#need_install[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need_install[@]}"
fi

WX_PREFIX=$("$ROOT/tools/build-wxmsw.sh")

cmake -S "$ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DTOLVANE_WX_PREFIX="$WX_PREFIX" \
    -DwxWidgets_CONFIG_EXECUTABLE="$WX_PREFIX/bin/wx-config" \
    -DTOLVANE_TESTS=OFF \
    -DTOLVANE_WINE_UNIT_TESTS=$unit_tests
cmake --build "$BUILD" -j"$(nproc 2>/dev/null || echo 2)"

if [ -f "$BUILD/Tolvane.exe" ]; then
    echo "== built $BUILD/Tolvane.exe"
else
    echo "!! $BUILD/Tolvane.exe was not built" >&2
    exit 1
fi
