#!/bin/bash
# The Windows side of CI, in one script: installs Wine and what the Wine runs need,
# builds build-windows/Tolvane.exe (with the cached static wxMSW, tools/build-wxmsw.sh)
# together with the stand-in winfax.dll, then runs Tolvane.exe under Wine
# (tests/wine/run-wine-tests.sh) and the unit tests built for Windows
# (tests/wine/run-unit-tests.sh: build-windows/unit, under Wine through CTest).
#
# Then it builds Tolvane.exe a second time, from a copy of the sources in another
# directory, and checks that both builds are the same byte for byte.
#
# Ends with the line "N passed, N failed" over the Wine checks, the unit-test programs
# and the comparison; exits non-zero when anything failed, the build included.
#
# A cold wxMSW build takes about 11 minutes on 2 cores; later runs on the same machine
# take it from the cache (TOLVANE_CACHE, default ~/.cache/tolvane).
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-windows
passed=0
failed=0

finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ] && exit 0
    exit 1
}

packages=(
    wine wine64 fonts-wine    # Wine 8; its own fonts for the dialog's text
    # the X extensions Wine's display driver uses (recommended by Wine, not required)
    libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxfixes3 libxinerama1 libxxf86vm1
    xvfb xauth xdotool imagemagick x11-utils
    fp-utils                  # chmcmd: the help file the Help check opens
)
. "$ROOT/tools/lib/apt-install.sh"
if ! apt_install "${packages[@]}"; then
    echo "!! could not install ${packages[*]}"
    failed=$((failed + 1))
    finish
fi

echo "== building Tolvane.exe"
start=$(date +%s)
if ! timeout 2400 "$ROOT/tools/build-windows.sh" --tests; then
    echo "!! the Windows build failed"
    failed=$((failed + 1))
    finish
fi
echo "== built in $(($(date +%s) - start)) s"

echo "== Tolvane.exe under Wine"
wine_out=$(mktemp)
timeout 1800 "$ROOT/tests/wine/run-wine-tests.sh" -b "$BUILD" 2>&1 | tee "$wine_out"
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$wine_out" | tail -n1)
rm -f "$wine_out"
if [ -n "$summary" ]; then
    passed=$((passed + ${summary%% passed*}))
    f=${summary#*, }
    failed=$((failed + ${f%% failed}))
else
    echo "!! the Wine tests ended without a summary"
    failed=$((failed + 1))
fi

if [ -f "$BUILD/unit/CTestTestfile.cmake" ]; then
    echo "== unit tests under Wine"
    ctest_out=$(mktemp)
    timeout 1200 "$ROOT/tests/wine/run-unit-tests.sh" -b "$BUILD" 2>&1 | tee "$ctest_out"
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_out" | tail -n1)
    rm -f "$ctest_out"
    if [[ "$line" =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    else
        echo "!! the unit tests under Wine ended without a summary"
        failed=$((failed + 1))
    fi
fi

# The build is reproducible: a second clean build of the same sources, copied to another
# directory and built in yet another one, gives the same Tolvane.exe byte for byte.
echo "== a second clean build elsewhere gives the same Tolvane.exe"
again=$(mktemp -d /tmp/tolvane-again.XXXXXX)
mkdir -p "$again/src"
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
    tar -cf - --null -T - --ignore-failed-read 2>/dev/null) | tar -xf - -C "$again/src"
if ! timeout 2400 "$again/src/tools/build-windows.sh" --build-dir="$again/build" >"$again/build.log" 2>&1; then
    tail -n 30 "$again/build.log"
    echo "!! the second build failed"
    failed=$((failed + 1))
elif cmp -s "$BUILD/Tolvane.exe" "$again/build/Tolvane.exe"; then
    echo "  ok   reproducible: $BUILD/Tolvane.exe and $again/build/Tolvane.exe are the same"
    passed=$((passed + 1))
else
    echo "  FAIL reproducible: $(cmp -l "$BUILD/Tolvane.exe" "$again/build/Tolvane.exe" 2>&1 | wc -l) bytes differ"
    cmp -l "$BUILD/Tolvane.exe" "$again/build/Tolvane.exe" 2>&1 | head -n 10
    failed=$((failed + 1))
fi
rm -rf "$again"

finish
