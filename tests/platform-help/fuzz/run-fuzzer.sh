#!/bin/sh
# Builds the .chm unpacking fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it from the test book for a while.
#   run-fuzzer.sh BUILD_DIR [SECONDS] [isolated]
# BUILD_DIR is a configured build tree (it holds the test book); the fuzzer, its corpus
# and what it finds go to BUILD_DIR/fuzz-chm. With "isolated" the inputs go through the
# child process the program uses. Needs clang and libclang-rt-14-dev.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-300}
out=$build/fuzz-chm
mkdir -p "$out/corpus" "$out/findings"
cmake --build "$build" --target tolvane_test_chm >/dev/null
cp "$build/tests/platform-help/Tolvane.chm" "$out/corpus/seed.chm"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$src/src" "$here/unpack_fuzzer.cpp" "$src/src/platform/gtk/chmunpack.cpp" \
    -lchm -o "$out/unpack_fuzzer"

if [ "${3:-}" = isolated ]; then
    export TOLVANE_FUZZ_ISOLATED=1
    # The child's memory limit is on top of the sanitizer's reservations: no rss limit
    # of the fuzzer's own gets in the way. A child that crashes may still write a
    # finding of its own; that is expected. Only the fuzzer itself stopping is a fault.
    export ASAN_OPTIONS=allocator_may_return_null=1
    set -- -rss_limit_mb=0 -timeout=10
else
    set -- -rss_limit_mb=1024 -timeout=5 -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
fi
cd "$out"
status=0
"$out/unpack_fuzzer" "$@" -max_total_time="$seconds" -max_len=65536 \
    -artifact_prefix="$out/findings/" "$out/corpus" || status=$?
rm -rf "$out"/work-*
exit $status
