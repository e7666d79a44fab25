# Helpers for running Tolvane.exe under Wine; sourced by run-wine-tests.sh.
#
# One Xvfb serves a whole run; every case gets a fresh Wine prefix, made with wineboot
# and thrown away at its end (after `wineserver -k`). WINEDEBUG=-all keeps Wine quiet.
#
# Expects: BUILD (the Windows build directory), WORK (scratch space), OUT (where
# screenshots and the logs of failing cases go).

TOLVANE_DIR='C:\Tolvane'          # Tolvane.exe and the stand-in winfax.dll
TOLVANE_EXE='C:\Tolvane\Tolvane.exe'
PROBE_EXE='C:\probe\probe.exe'
SECINFO_EXE='C:\probe\secinfo.exe'   # a path's owner and access list as descriptor text
TRACE_LOG='C:\Tolvane-debug.log'
WINE_TIMEOUT=${WINE_TIMEOUT:-60}   # seconds for any one program run under Wine

export WINEDEBUG=-all
# Wine takes its code pages from the locale: this one gives the US English ones, 1252 for
# the programs' 8-bit text (the trace file) and 437 for console output (`reg query`).
export LC_ALL=C.UTF-8
ANSI_CP=CP1252
OEM_CP=CP437
# No Mono or Gecko installer prompts when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

PASSED=0
FAILED=0
CASE=""
CASE_FAILED=0
XVFB_PID=""
PREFIX_COUNT=0

say() { printf '%s\n' "$*"; }

# --- the display ----------------------------------------------------------------

xvfb_start() {
    local fdfile=$WORK/display
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    if ! [ -s "$fdfile" ]; then
        say "!! Xvfb did not start"
        return 1
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$fdfile")"
}

xvfb_stop() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    fi
}

# --- prefixes -------------------------------------------------------------------

# A Windows path of the prefix as a path on this machine (drive C: only).
unix_path() {
    local p=${1#[Cc]:}
    printf '%s/drive_c%s' "$WINEPREFIX" "${p//\\//}"
}

# prefix_new VERSION [winfax.dll to use]: a fresh prefix that reports the Windows
# VERSION (winecfg's names: win7, win10, winxp64, ...), with Tolvane.exe and a
# stand-in winfax.dll in C:\Tolvane and the fax service installed and running.
prefix_new() {
    local version=$1 winfax=${2:-$BUILD/wine/winfax.dll}
    PREFIX_COUNT=$((PREFIX_COUNT + 1))
    export WINEPREFIX=$WORK/prefix-$PREFIX_COUNT
    # wineboot now and then fails to set up a prefix on a loaded machine (its shell
    # reports "Internal error"); a second prefix made from scratch is tried once.
    if ! timeout 120 wineboot -i >"$WORK/wineboot.log" 2>&1; then
        say "   (wineboot failed once; making the prefix again)"
        timeout 30 wineserver -k >/dev/null 2>&1
        rm -rf "$WINEPREFIX"
        timeout 120 wineboot -i >"$WORK/wineboot.log" 2>&1 || {
            say "!! wineboot failed"; cat "$WORK/wineboot.log"; return 1; }
    fi
    # No window manager here: Wine must not wait for one (closing a dialog would take
    # two seconds each time).
    cat >"$WORK/seed.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Fax]
"Start"=dword:00000003
EOF
    reg_import "$WORK/seed.reg" || return 1
    timeout 60 winecfg -v "$version" >/dev/null 2>&1 || { say "!! winecfg -v $version failed"; return 1; }
    mkdir -p "$(unix_path "$TOLVANE_DIR")" "$(unix_path 'C:\probe')"
    cp "$BUILD/Tolvane.exe" "$(unix_path "$TOLVANE_DIR")/"
    [ -n "$winfax" ] && cp "$winfax" "$(unix_path "$TOLVANE_DIR")/winfax.dll"
    cp "$BUILD/wine/probe.exe" "$BUILD/wine/secinfo.exe" "$(unix_path 'C:\probe')/"
}

prefix_end() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    timeout 30 wineserver -k 2>/dev/null
    timeout 30 wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
    unset WINEPREFIX
}

# Imports a regedit file (REGEDIT4) into the prefix's registry.
reg_import() {
    timeout "$WINE_TIMEOUT" wine regedit /S "$(winepath -w "$1" 2>/dev/null)" >/dev/null 2>&1 || {
        say "!! regedit could not import $1"; return 1; }
}

# reg_value KEY NAME: the data of a value as `reg query` shows it; fails when absent.
reg_value() {
    local out
    out=$(timeout "$WINE_TIMEOUT" wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        iconv -f "$OEM_CP" -t UTF-8) || return 1
    printf '%s\n' "$out" | awk -v name="$2" '
        { line = $0; sub(/^ +/, "", line) }
        index(tolower(line), tolower(name) " ") == 1 {
            line = substr(line, length(name) + 1)
            sub(/^ +REG_[A-Z_0-9]+ */, "", line); print line; found = 1; exit }
        END { exit !found }'
}

reg_has_key() {
    timeout "$WINE_TIMEOUT" wine reg query "$1" >/dev/null 2>&1
}

# --- running the program ----------------------------------------------------------

# tolvane ARGS...: runs Tolvane.exe to its end; its exit code in RC.
tolvane() {
    timeout "$WINE_TIMEOUT" wine "$TOLVANE_EXE" "$@" >>"$WORK/wine.log" 2>&1
    RC=$?
}

# tolvane_start ARGS...: starts Tolvane.exe and leaves it running; TOLVANE_PID.
tolvane_start() {
    timeout "$WINE_TIMEOUT" wine "$TOLVANE_EXE" "$@" >>"$WORK/wine.log" 2>&1 &
    TOLVANE_PID=$!
}

# tolvane_wait SECONDS: waits for the started program to end; its exit code in RC
# (124 when it had to be stopped).
tolvane_wait() {
    local i
    for i in $(seq $(($1 * 10))); do
        kill -0 "$TOLVANE_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$TOLVANE_PID" 2>/dev/null; then
        kill "$TOLVANE_PID" 2>/dev/null
        wait "$TOLVANE_PID" 2>/dev/null
        RC=124
        return 1
    fi
    wait "$TOLVANE_PID"
    RC=$?
}

probe() {
    timeout "$WINE_TIMEOUT" wine "$PROBE_EXE" "$@" 2>>"$WORK/wine.log" | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

# Sends a key to the X window titled exactly TITLE, as a user at the keyboard would.
send_key() {
    local title=$1 key=$2 w
    w=$(xdotool search --name "^${title}\$" 2>/dev/null | head -n1)
    [ -n "$w" ] || { say "   (no X window \"$title\")"; return 1; }
    xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key --clearmodifiers "$key"
}

screenshot() {
    import -window root "$OUT/$1.png" 2>/dev/null
}

# The trace file, without the carriage returns of its text mode, in UTF-8.
trace_text() {
    local f
    f=$(unix_path "$TRACE_LOG")
    [ -f "$f" ] && tr -d '\r' <"$f" | iconv -f "$ANSI_CP" -t UTF-8
}

# --- checks -----------------------------------------------------------------------

pass() { PASSED=$((PASSED + 1)); say "  ok   $CASE: $1"; }
fail() {
    FAILED=$((FAILED + 1)); CASE_FAILED=1
    say "  FAIL $CASE: $1"
    [ -n "${2:-}" ] && printf '%s\n' "$2" | sed 's/^/         /'
    return 0
}

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected: $3
got:      $2"; fi
}

expect_rc() { expect_eq "$1 (exit code)" "$RC" "$2"; }

# expect_trace WHAT LINE: the trace file holds LINE as a whole line.
expect_trace() {
    if trace_text | grep -qxF -- "$2"; then pass "$1"; else
        fail "$1" "no line \"$2\" in the trace:
$(trace_text | tail -n 25)"; fi
}

expect_no_trace() {
    if trace_text | grep -qxF -- "$2"; then fail "$1" "unexpected line \"$2\""; else pass "$1"; fi
}

expect_reg() {
    local got
    if got=$(reg_value "$2" "$3"); then expect_eq "$1" "$got" "$4"; else
        fail "$1" "no value $3 in $2"; fi
}

expect_key() {
    if reg_has_key "$2"; then pass "$1"; else fail "$1" "no key $2"; fi
}

expect_no_key() {
    if reg_has_key "$2"; then fail "$1" "key $2 still there"; else pass "$1"; fi
}

# run_case NAME: runs the function case_NAME; its prefix is removed afterwards, and
# its trace file and Wine's output kept in OUT when it failed.
run_case() {
    CASE=$1
    CASE_FAILED=0
    : >"$WORK/wine.log"
    say "== $CASE"
    "case_$1"
    if [ "$CASE_FAILED" = 1 ] && [ -n "${WINEPREFIX:-}" ]; then
        mkdir -p "$OUT/failed/$CASE"
        cp "$(unix_path "$TRACE_LOG")" "$OUT/failed/$CASE/" 2>/dev/null
        cp "$WORK/wine.log" "$OUT/failed/$CASE/" 2>/dev/null
    fi
    prefix_end
}
