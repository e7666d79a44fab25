#!/usr/bin/env bash
# Installs what is needed, builds the Linux program and runs its tests, then builds
# Tolvane.exe and runs its tests under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# The stand-in machine's code page is UTF-8; the toolkit follows the locale.
export LC_ALL=C.UTF-8

"$top/tools/install-deps.sh"

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$jobs"
status=0
(cd "$top/build" && ctest --output-on-failure -j"$jobs" --timeout 600) || status=$?
# The local users of a test program that died are gone whatever became of the run
# (CTest's own cleanup of them does not run when ctest itself is stopped).
"$top/build/tests/support/remove-test-users" || true
[ "$status" = 0 ] || exit "$status"

if [ -x "$top/tools/ci-windows.sh" ]; then
  "$top/tools/ci-windows.sh"
fi
