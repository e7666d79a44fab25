#!/bin/sh
# Runs a command on a virtual X display of its own. Xvfb picks a free display number
# itself (-displayfd), so test programs started at the same time never race for one, as
# they can with xvfb-run -a. The display goes away with the command, also when the
# command is stopped (by timeout, for example).
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
child=
cleanup() {
    [ -n "$child" ] && kill "$child" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap 'cleanup; exit 143' TERM INT HUP

i=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ $i -ge 200 ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/log" >&2
        cleanup
        exit 1
    fi
    i=$((i + 1))
    sleep 0.05
done
DISPLAY=:$(head -n1 "$dir/display")
export DISPLAY

"$@" &
child=$!
wait "$child"
rc=$?
child=
cleanup
exit $rc
