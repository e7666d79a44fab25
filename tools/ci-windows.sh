#!/bin/bash
# The Windows side of CI, in one script: installs Wine and what the Wine runs need,
# builds build-windows/Tolvane.exe (with the cached static wxMSW, tools/build-wxmsw.sh)
# together with the stand-in winfax.dll, then runs Tolvane.exe under Wine
# (tests/wine/run-wine-tests.sh) and the unit tests built for Windows
# (tests/wine/run-unit-tests.sh: build-windows/unit, under Wine through CTest).
#
# Then it builds Tolvane.exe a second time, from a copy of the sources in another
# directory, against a copy of the cached wxMSW in yet another one (copied, not built
# again), and checks that both builds are the same byte for byte. Neither may hold a
# path of the build machine: the builder's home, the wxMSW cache, the source or the
# build directory, as 8-bit text or UTF-16.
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

# no_build_paths EXE PATH...: one check that EXE holds none of the PATHs (each also with
# its links resolved) in its 8-bit strings or its UTF-16 ones.
no_build_paths() {
    local exe=$1 p real text hits=()
    shift
    local paths=()
    for p in "$@"; do
        [ -n "$p" ] && [ "$p" != / ] && paths+=("$p")
        real=$(cd "$p" 2>/dev/null && pwd -P) || real=
        [ -n "$real" ] && [ "$real" != / ] && [ "$real" != "$p" ] && paths+=("$real")
    done
    text=$(strings -a -e S "$exe"; strings -a -e l "$exe")
    for p in "${paths[@]}"; do
        grep -qF -- "$p" <<<"$text" && hits+=("$p")
    done
    if [ "${#hits[@]}" = 0 ]; then
        echo "  ok   no build path: $exe holds none of ${paths[*]}"
        passed=$((passed + 1))
    else
        echo "  FAIL no build path: $exe holds ${hits[*]}"
        for p in "${hits[@]}"; do grep -F -- "$p" <<<"$text" | head -n 5 | sed 's/^/       /'; done
        failed=$((failed + 1))
    fi
}

packages=(
    wine wine64 fonts-wine    # Wine 8; its own fonts for the dialog's text
    # the X extensions Wine's display driver uses (recommended by Wine, not required)
    libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxfixes3 libxinerama1 libxxf86vm1
    xvfb xauth xdotool imagemagick x11-utils
    fp-utils                  # chmcmd: the help file the Help check opens
    binutils                  # strings: the check that no build path is in Tolvane.exe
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

# The wxMSW prefix the build used (it comes from the cache at once).
cache=${TOLVANE_CACHE:-$HOME/.cache/tolvane}
if ! wx_prefix=$("$ROOT/tools/build-wxmsw.sh" 2>/dev/null) || ! [ -d "$wx_prefix" ]; then
    echo "!! the cached wxMSW was not found"
    failed=$((failed + 1))
    finish
fi
no_build_paths "$BUILD/Tolvane.exe" "$HOME" "$cache" "$wx_prefix" "$ROOT" "$BUILD"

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
# directory and built in yet another one, against a copy of the cached wxMSW in a third
# (a cache of its own, so nothing is built there but the program), gives the same
# Tolvane.exe byte for byte.
echo "== a second clean build elsewhere gives the same Tolvane.exe"
again=$(mktemp -d /tmp/tolvane-again.XXXXXX)
mkdir -p "$again/src" "$again/cache"
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
    tar -cf - --null -T - --ignore-failed-read 2>/dev/null) | tar -xf - -C "$again/src"
if ! cp -a "$wx_prefix" "$again/cache/"; then
    echo "!! could not copy $wx_prefix to $again/cache"
    failed=$((failed + 1))
elif ! TOLVANE_CACHE=$again/cache timeout 2400 "$again/src/tools/build-windows.sh" \
        --build-dir="$again/build" >"$again/build.log" 2>&1; then
    tail -n 30 "$again/build.log"
    echo "!! the second build failed"
    failed=$((failed + 1))
else
    if grep -q '^== building wxMSW' "$again/build.log"; then
        echo "!! the second build built wxMSW again instead of taking the copy in $again/cache"
        failed=$((failed + 1))
    fi
    no_build_paths "$again/build/Tolvane.exe" "$HOME" "$cache" "$again" "$again/src" \
        "$again/build" "$again/cache/$(basename "$wx_prefix")"
    if cmp -s "$BUILD/Tolvane.exe" "$again/build/Tolvane.exe"; then
        echo "  ok   reproducible: $BUILD/Tolvane.exe and $again/build/Tolvane.exe are the same"
        passed=$((passed + 1))
    else
        echo "  FAIL reproducible: $(cmp -l "$BUILD/Tolvane.exe" "$again/build/Tolvane.exe" 2>&1 | wc -l) bytes differ"
        cmp -l "$BUILD/Tolvane.exe" "$again/build/Tolvane.exe" 2>&1 | head -n 10
        failed=$((failed + 1))
    fi
fi
rm -rf "$again"

finish
