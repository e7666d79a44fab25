#!/bin/bash
# Runs Tolvane.exe under Wine, as an administrator would on Windows, and checks what it
# does there: its trace file, the registry, its exit codes, the dialog's pages and its
# message boxes. Wine has no fax service: the stand-in winfax.dll built beside the
# program (build-windows/wine/) plays it, keeping its state in the prefix's registry.
#
# Usage: tests/wine/run-wine-tests.sh [-b BUILD_DIR] [CASE...]
#   BUILD_DIR defaults to build-windows; CASEs default to all of them (see CASES).
# Screenshots go to BUILD_DIR/wine-tests/, with the trace and Wine's output of every
# failing case under failed/. The last line is "N passed, N failed"; the exit code is
# non-zero when a check failed.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$ROOT/build-windows
while getopts b: opt; do
    case "$opt" in
        b) BUILD=$(cd "$OPTARG" && pwd) ;;
        *) echo "usage: $0 [-b BUILD_DIR] [CASE...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

OUT=$BUILD/wine-tests
rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/tolvane-wine.XXXXXX)

# shellcheck source=lib.sh
. "$HERE/lib.sh"

for f in "$BUILD/Tolvane.exe" "$BUILD/wine/winfax.dll" "$BUILD/wine/nounreg/winfax.dll" "$BUILD/wine/probe.exe" "$BUILD/wine/runline.exe"; do
    if ! [ -f "$f" ]; then
        say "!! missing $f (build it with tools/build-windows.sh)"
        say "0 passed, 1 failed"
        exit 1
    fi
done
for tool in wine wineboot winecfg wineserver Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { say "!! $tool is not installed"; say "0 passed, 1 failed"; exit 1; }
done

cleanup() {
    prefix_end
    xvfb_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

PROPS='Tolvane 4.0 Properties'
SETTINGS_KEY='HKLM\SOFTWARE\Ordwell Solutions\Tolvane'
PROVIDER_KEY='HKLM\SOFTWARE\Microsoft\Fax\Device Providers\Tolvane'
PROVIDER_KEY_NAME='HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Fax\Device Providers\Tolvane'
FAX_KEY='HKLM\SOFTWARE\Microsoft\Fax'
FSP='C:\Tolvane\TolvaneFSP.dll'

# select_tab LABEL: clicks the dialog's tab LABEL and waits until it is the selected one.
select_tab() {
    probe tab "$PROPS" "$1" || return 1
    local i
    for i in $(seq 50); do
        probe tabs "$PROPS" | grep -qxF "selected: $1" && return 0
        sleep 0.1
    done
    say "   (tab \"$1\" was not selected)"
    return 1
}

# An installed provider, as "/installConfig" and "/installFSP" leave it: the settings
# root with its "__DEFAULT__" directory and UserPath, and the provider's key.
seed_installed() {
    mkdir -p "$(unix_path 'C:\TolvaneUsers\__DEFAULT__')"
    : >"$(unix_path "$FSP")"
    cat >"$WORK/installed.reg" <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\Ordwell Solutions\Tolvane]
"UserPath"="C:\\TolvaneUsers"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Fax\Device Providers\Tolvane]
"FriendlyName"="FAX Service Provider for Quenmar"
"ImageName"="C:\\Tolvane\\TolvaneFSP.dll"
"ProviderName"="Ordwell Tolvane"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Fax\Device Providers\Tolvane\0]
"ServerName"="faxserver"
"ServerPort"=dword:000011d0
EOF
    reg_import "$WORK/installed.reg"
}

set_fax_service_start() {
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Fax]\n"Start"=dword:%08x\n' "$1" \
        >"$WORK/start.reg"
    reg_import "$WORK/start.reg"
}

# Starts Tolvane.exe with no argument and waits for its dialog; when it does not come,
# the case fails with the end of the trace and the program is left to end.
start_dialog() {
    tolvane_start
    if ! probe wait "$PROPS" 30; then
        fail "dialog opens" "$(trace_text | tail -n 20)"
        tolvane_wait 1
        return 1
    fi
}

# --- start-up lines -------------------------------------------------------------

case_startup() {
    prefix_new win7 || { fail "prefix"; return; }
    tolvane /install x
    expect_rc "/install x" 0
    local argv
    argv=$(trace_text | sed -n 3p)
    expect_eq "start-up lines" "$(trace_text | sed -n '1,2p;4,7p')" "Running Tolvane.exe
argc = 3
 argv[0] = $TOLVANE_EXE
 argv[1] = /install
 argv[2] = x
Install \"/install\" \"x\""
    if [[ "$argv" =~ ^argv\ =\ (0x)?[0-9A-Fa-f]+$ ]]; then pass "argv address line"; else
        fail "argv address line" "got: $argv"; fi
    local f lines crlf
    f=$(unix_path "$TRACE_LOG")
    lines=$(wc -l <"$f")
    crlf=$(grep -c $'\r$' "$f")
    expect_eq "trace file in text mode (CR LF)" "$crlf" "$lines"

    # A quoted word with blanks is one word; a third word is only traced; the lines of
    # the first run stay.
    tolvane /install "a b" third
    expect_rc "/install \"a b\" third" 0
    expect_eq "second run appended" "$(trace_text | grep -c '^Running Tolvane.exe$')" 2
    expect_trace "argc with a third word" "argc = 4"
    expect_trace "quoted word" " argv[2] = a b"
    expect_trace "third word traced" " argv[3] = third"
    expect_trace "install action gets two words" 'Install "/install" "a b"'
}

# A double quotation mark right after a backslash stays in the word, after the
# backslash, and neither opens nor closes a group. runline.exe hands each command line
# to CreateProcessA byte for byte, as Windows would from a shortcut or a script.
case_startup_quotes() {
    prefix_new win7 || { fail "prefix"; return; }
    cp "$BUILD/wine/runline.exe" "$(unix_path 'C:\probe')/"
    # the words after the program's name | argc | the second word as the action gets it
    local -a table=(
        '/install a\"b c|4|a\"b'
        '/install "C:\q r\" next|3|C:\q r\" next'
        '/install "x\\" y|3|x\\" y'
    )
    local row line argc word
    for row in "${table[@]}"; do
        IFS='|' read -r line argc word <<<"$row"
        printf '%s %s\r\n' "$TOLVANE_EXE" "$line" >"$(unix_path 'C:\probe\line.txt')"
        rm -f "$(unix_path "$TRACE_LOG")"
        timeout "$WINE_TIMEOUT" wine 'C:\probe\runline.exe' 'C:\probe\line.txt' >>"$WORK/wine.log" 2>&1
        RC=$?
        expect_rc "$line" 0
        expect_trace "$line: argc" "argc = $argc"
        expect_trace "$line: second word" " argv[2] = $word"
        expect_trace "$line: install action" "Install \"/install\" \"$word\""
    done
}

# --- /installConfig ---------------------------------------------------------------

case_install_config() {
    prefix_new win7 || { fail "prefix"; return; }
    tolvane /installConfig 'C:\TolvaneUsers'
    expect_rc "/installConfig" 0
    if [ -d "$(unix_path 'C:\TolvaneUsers')" ] && [ -d "$(unix_path 'C:\TolvaneUsers\__DEFAULT__')" ]; then
        pass "root and __DEFAULT__ made"
    else
        fail "root and __DEFAULT__ made" "$(ls -la "$(unix_path 'C:\')")"
    fi
    expect_reg "UserPath written" "$SETTINGS_KEY" UserPath 'C:\TolvaneUsers'
    expect_trace "root traced" ' `-> Created UserConfig: C:\TolvaneUsers'
    expect_trace "defaults traced" ' `-> Created DefaultConfig: C:\TolvaneUsers/__DEFAULT__'

    # Again: the directories exist, which counts as made.
    tolvane /installConfig 'C:\TolvaneUsers'
    expect_rc "/installConfig again" 0
    expect_trace "existing root reported" 'Failed CreateDirectory: 183 - C:\TolvaneUsers'

    # A root whose parent is missing: nothing made, the registry untouched.
    tolvane /installConfig 'C:\nowhere\users'
    expect_rc "/installConfig without parent" 255
    expect_trace "missing parent reported" 'Failed CreateDirectory: 3 - C:\nowhere\users'
    expect_trace "root failure reported" 'Failed Creating path: C:\nowhere\users'
    expect_reg "UserPath unchanged" "$SETTINGS_KEY" UserPath 'C:\TolvaneUsers'
}

# A root whose name is not ASCII: 8-bit text in the system code page all the way, from
# the command line to the directory, the trace and the registry.
case_install_config_non_ascii() {
    prefix_new win7 || { fail "prefix"; return; }
    tolvane /installConfig 'C:\Tölvane Ñ'
    expect_rc "/installConfig" 0
    if [ -d "$(unix_path 'C:\Tölvane Ñ\__DEFAULT__')" ]; then pass "directories named right"; else
        fail "directories named right" "$(ls "$(unix_path 'C:\')")"; fi
    expect_reg "UserPath written" "$SETTINGS_KEY" UserPath 'C:\Tölvane Ñ'
    expect_trace "command line traced" ' argv[2] = C:\Tölvane Ñ'
    expect_trace "root traced" ' `-> Created UserConfig: C:\Tölvane Ñ'
}

# --- /installFSP and /uninstall -------------------------------------------------------

case_install_fsp_and_uninstall() {
    prefix_new win7 || { fail "prefix"; return; }
    : >"$(unix_path "$FSP")"
    tolvane /installFSP "$FSP"
    expect_rc "/installFSP" 0
    expect_reg "FriendlyName" "$PROVIDER_KEY" FriendlyName 'FAX Service Provider for Quenmar'
    expect_reg "ImageName" "$PROVIDER_KEY" ImageName "$FSP"
    expect_reg "ProviderName" "$PROVIDER_KEY" ProviderName 'Ordwell Tolvane'

    tolvane /installConfig 'C:\TolvaneUsers'
    # What the Server page saves lies in the subkey "0": uninstalling removes it too.
    printf 'REGEDIT4\n\n[%s\\0]\n"ServerName"="faxserver"\n' "$PROVIDER_KEY_NAME" >"$WORK/server.reg"
    reg_import "$WORK/server.reg"
    tolvane /uninstall x
    expect_rc "/uninstall" 0
    expect_no_key "provider key removed" "$PROVIDER_KEY"
    expect_reg "UserPath stays" "$SETTINGS_KEY" UserPath 'C:\TolvaneUsers'
    expect_trace "uninstall traced" 'Uninstall "/uninstall" "x"'
    expect_trace "key traced" "Removing FSP RegKey: $PROVIDER_KEY_NAME"
    expect_no_trace "unregistered without complaint" "Couldn't unregister Tolvane: 2"

    tolvane /uninstall again
    expect_rc "/uninstall again" 0
    expect_trace "refused unregistration traced" "Couldn't unregister Tolvane: 2"
}

case_install_fsp_refused() {
    prefix_new win7 || { fail "prefix"; return; }
    tolvane /installFSP 'C:\Tolvane\missing.dll'
    expect_rc "/installFSP of a missing file" 255
    expect_trace "refusal traced" 'FaxRegisterServiceProvider failed (2)'
    expect_no_key "nothing registered" "$PROVIDER_KEY"

    : >"$(unix_path "$FSP")"
    set_fax_service_start 4
    tolvane /installFSP "$FSP"
    expect_rc "/installFSP with the fax service disabled" 255
    expect_trace "unavailable service traced" 'FaxRegisterServiceProvider failed (1722)'
    expect_no_key "still nothing registered" "$PROVIDER_KEY"
}

case_uninstall_without_function() {
    prefix_new win7 "$BUILD/wine/nounreg/winfax.dll" || { fail "prefix"; return; }
    seed_installed
    tolvane /uninstall x
    expect_rc "/uninstall" 0
    expect_trace "missing function traced" \
        'DllUnregisterServer(): failed to GetProcAddr(FaxUnregisterServiceProviderW)'
    expect_no_key "provider key removed all the same" "$PROVIDER_KEY"
}

# --- the dialog -------------------------------------------------------------------

# dialog_pages VERSION EXPECTED: opens the dialog on an installed provider under the
# Windows VERSION, checks its pages (and the selected one), takes a screenshot and
# closes it with Escape.
dialog_pages() {
    local version=$1 expected=$2
    prefix_new "$version" || { fail "prefix"; return; }
    seed_installed
    start_dialog || return
    pass "dialog opens"
    expect_eq "pages" "$(probe tabs "$PROPS")" "$expected"
    screenshot "dialog-$version"
    send_key "$PROPS" Escape
    if probe gone "$PROPS" 10; then pass "Escape closes it"; else fail "Escape closes it"; fi
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_trace "torn down" '***ALL DONE****'
}

# Windows 7 reports major version 6: the current user's pages are left out.
case_dialog_win7() {
    dialog_pages win7 "User Defaults
Server
Tagline
selected: Server"
}

# Windows 10 tells a program whose manifest lists no supported versions that it is
# 6.2: still major version 6.
case_dialog_win10() {
    dialog_pages win10 "User Defaults
Server
Tagline
selected: Server"
}

# Windows XP (5.2 on x64): every page.
case_dialog_winxp64() {
    dialog_pages winxp64 "General
Advanced
User Defaults
Server
Tagline
selected: Server"
}

# The Tagline page shows the fax service's branding flag, and Apply sets it there.
case_dialog_tagline() {
    prefix_new win7 || { fail "prefix"; return; }
    seed_installed
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Fax]\n"Branding"=dword:00000001\n' >"$WORK/brand.reg"
    reg_import "$WORK/brand.reg"
    start_dialog || return
    probe checked "$PROPS" "Use Windows banner"
    expect_eq "branding on shows the Windows banner" "$?" 0
    select_tab Tagline
    probe click "$PROPS" "User fax server's tagline (recommended)"
    sleep 0.5
    probe click "$PROPS" Apply
    local i
    for i in $(seq 50); do
        trace_text | grep -q ': Branding set to OFF$' && break
        sleep 0.2
    done
    expect_reg "Apply turns branding off" "$FAX_KEY" Branding 0x0
    screenshot "dialog-tagline"
    send_key "$PROPS" Escape
    probe gone "$PROPS" 10
    tolvane_wait 20
    expect_rc "dialog run" 255
}

# The account pages: OK writes the current Windows user's settings file and the
# defaults' file (Windows XP, where the current user's pages are shown).
case_dialog_user_save() {
    prefix_new winxp64 || { fail "prefix"; return; }
    seed_installed
    start_dialog || return
    select_tab General
    probe settext "$PROPS" "Fax username:" alice-fax
    select_tab "User Defaults"
    probe settext "$PROPS" "Fax Username" shared-fax
    probe click "$PROPS" OK
    if probe gone "$PROPS" 10; then pass "OK closes the dialog"; else fail "OK closes the dialog"; fi
    tolvane_wait 20
    expect_rc "dialog run" 255

    local root user
    root=$(unix_path 'C:\TolvaneUsers')
    # Wine's Windows user is the Linux user who runs it.
    user=$(id -un)
    if grep -qx $'login=alice-fax\r' "$root/$user/Tolvane.ini" 2>/dev/null; then
        pass "current user's file written"
    else
        fail "current user's file written" "$(ls -R "$root"; cat "$root/$user/Tolvane.ini" 2>&1)"
    fi
    if grep -qx $'login=shared-fax\r' "$root/__DEFAULT__/Tolvane.ini" 2>/dev/null; then
        pass "defaults file written"
    else
        fail "defaults file written" "$(cat "$root/__DEFAULT__/Tolvane.ini" 2>&1)"
    fi
}

# The Server page shows the provider's key; OK saves an edited port there and tells
# that the fax service must be restarted.
case_dialog_server_save() {
    prefix_new win7 || { fail "prefix"; return; }
    seed_installed
    start_dialog || return
    expect_eq "server name loaded" "$(probe gettext "$PROPS" "Fax Server:")" faxserver
    expect_eq "port loaded" "$(probe gettext "$PROPS" "Port:")" 4560
    probe settext "$PROPS" "Port:" 4600
    probe click "$PROPS" OK
    if probe wait Tolvane 10; then pass "restart notice appears"; else fail "restart notice appears"; fi
    local texts
    texts=$(probe texts Tolvane)
    if printf '%s\n' "$texts" | grep -qF 'MS FAX Services will need to be restarted for the new settings to take effect.'; then
        pass "restart notice text"; else fail "restart notice text" "$texts"; fi
    screenshot "dialog-server-saved"
    send_key Tolvane Return
    if probe gone "$PROPS" 10; then pass "OK closes the dialog"; else fail "OK closes the dialog"; fi
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_reg "port saved as a number" "$PROVIDER_KEY\0" ServerPort 0x11f8
    expect_reg "server name saved" "$PROVIDER_KEY\0" ServerName faxserver
}

# answer_box WHAT TEXT: a box "Tolvane" comes, holding TEXT in one of its lines; Return
# closes it.
answer_box() {
    if ! probe wait Tolvane 10; then fail "$1: box appears" "$(trace_text | tail -n 20)"; return 1; fi
    local texts
    texts=$(probe texts Tolvane)
    if printf '%s\n' "$texts" | grep -qF -- "$2"; then pass "$1: box text"; else fail "$1: box text" "$texts"; fi
    # Another box of the same title may follow at once: this one is told by its X window.
    local w i
    w=$(xdotool search --name '^Tolvane$' 2>/dev/null | head -n1)
    send_key Tolvane Return
    for i in $(seq 100); do
        xdotool search --name '^Tolvane$' 2>/dev/null | grep -qx -- "$w" || break
        sleep 0.1
    done
    if [ "$i" -lt 100 ]; then pass "$1: Return closes it"; else fail "$1: Return closes it"; fi
}

# With "/installConfig" alone no provider is registered, so the provider's key has no
# ImageName: the Server page saves there all the same, shows what it saved when it is
# opened again, and a second save that changes only the port keeps the rest.
case_dialog_server_no_image_name() {
    prefix_new win7 || { fail "prefix"; return; }
    tolvane /installConfig 'C:\TolvaneUsers'
    expect_rc "/installConfig" 0
    start_dialog || return
    probe settext "$PROPS" "Fax Server:" fax.example.org
    probe settext "$PROPS" "Port:" 4600
    probe settext "$PROPS" "Debug File:" 'C:\fsp.log'
    probe click "$PROPS" OK
    answer_box "first save" 'MS FAX Services will need to be restarted'
    probe gone "$PROPS" 10
    tolvane_wait 20
    expect_rc "first dialog run" 255
    expect_reg "server name saved" "$PROVIDER_KEY\0" ServerName fax.example.org
    expect_reg "port saved" "$PROVIDER_KEY\0" ServerPort 0x11f8
    expect_reg "debug file saved" "$PROVIDER_KEY" DebugFile 'C:\fsp.log'

    start_dialog || return
    expect_eq "server name shown again" "$(probe gettext "$PROPS" "Fax Server:")" fax.example.org
    expect_eq "port shown again" "$(probe gettext "$PROPS" "Port:")" 4600
    expect_eq "debug file shown again" "$(probe gettext "$PROPS" "Debug File:")" 'C:\fsp.log'
    screenshot "dialog-server-no-image-name"
    probe settext "$PROPS" "Port:" 4601
    probe click "$PROPS" OK
    answer_box "second save" 'MS FAX Services will need to be restarted'
    probe gone "$PROPS" 10
    tolvane_wait 20
    expect_rc "second dialog run" 255
    expect_reg "port changed" "$PROVIDER_KEY\0" ServerPort 0x11f9
    expect_reg "server name kept" "$PROVIDER_KEY\0" ServerName fax.example.org
    expect_reg "debug file kept" "$PROVIDER_KEY" DebugFile 'C:\fsp.log'
    expect_trace "no ImageName traced" " * Couldn't open ImageName value"
    expect_trace "no help path traced" " * No help path: neither HelpFile nor ImageName could be read"
}

# Help shows where the help file is, then opens it in Windows' HTML Help viewer; the
# viewer goes when the dialog does. The help book is the one the Linux help tests use.
case_dialog_help() {
    command -v chmcmd >/dev/null || { fail "chmcmd (Debian's fp-utils) builds the help file"; return; }
    prefix_new win7 || { fail "prefix"; return; }
    seed_installed
    (cd "$(unix_path "$TOLVANE_DIR")" &&
        chmcmd --verbosity 0 "$ROOT/tests/platform-help/book/Tolvane.hhp" >/dev/null 2>&1)
    start_dialog || return
    probe click "$PROPS" Help
    if probe wait Tolvane 10; then pass "box appears"; else fail "box appears"; fi
    local texts
    texts=$(probe texts Tolvane)
    if printf '%s\n' "$texts" | grep -qxF 'C:\Tolvane\Tolvane.chm'; then pass "box names the help file"; else
        fail "box names the help file" "$texts"; fi
    send_key Tolvane Return
    if probe wait "Tolvane Help" 20; then pass "help viewer opens"; else fail "help viewer opens"; fi
    screenshot "dialog-help"
    # The viewer has the keyboard now: Cancel is clicked instead.
    probe click "$PROPS" Cancel
    if probe gone "$PROPS" 10; then pass "Cancel closes the dialog"; else fail "Cancel closes the dialog"; fi
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_trace "torn down" '***ALL DONE****'
    expect_no_trace "no failure told" ' * Couldn'"'"'t open help file "C:\Tolvane\Tolvane.chm"'
    if probe wait "Tolvane Help" 0; then fail "help viewer gone after the run"; else
        pass "help viewer gone after the run"; fi
}

# help_cannot_open PATH NAMED: presses Help in the started dialog, where the help cannot
# be opened: the box "Opening Help:" with PATH, then one box that says the help file
# could not be opened and names it (NAMED), a trace line, and the dialog still there.
help_cannot_open() {
    local path=$1 named=$2 texts i
    probe click "$PROPS" Help
    if probe wait Tolvane 10; then pass "box appears"; else fail "box appears"; return; fi
    texts=$(probe texts Tolvane)
    if printf '%s\n' "$texts" | grep -qF 'Opening Help:'; then pass "first box tells that help opens"; else
        fail "first box tells that help opens" "$texts"; fi
    send_key Tolvane Return
    for i in $(seq 50); do
        texts=$(probe texts Tolvane 2>/dev/null)
        printf '%s\n' "$texts" | grep -qF 'The help file could not be opened:' && break
        sleep 0.2
    done
    if printf '%s\n' "$texts" | grep -qF 'The help file could not be opened:' &&
        printf '%s\n' "$texts" | grep -qxF -- "$named"; then
        pass "box names the help file that could not be opened"
    else
        fail "box names the help file that could not be opened" "$texts"
    fi
    screenshot "dialog-help-${CASE#dialog_help_}"
    send_key Tolvane Return
    if probe gone Tolvane 10; then pass "box closes"; else fail "box closes"; fi
    # No other box follows (Windows' help viewer tells nothing itself).
    if probe wait Tolvane 2; then fail "one box only" "$(probe texts Tolvane)"; else pass "one box only"; fi
    send_key "$PROPS" Escape
    if probe gone "$PROPS" 10; then pass "dialog still answers"; else fail "dialog still answers"; fi
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_trace "failure traced" " * Couldn't open help file \"$path\""
}

# The help file is missing: the user is told which file could not be opened.
case_dialog_help_missing() {
    prefix_new win7 || { fail "prefix"; return; }
    seed_installed
    start_dialog || return
    help_cannot_open 'C:\Tolvane\Tolvane.chm' 'C:\Tolvane\Tolvane.chm'
}

# No help file is known (the provider is not registered): the user is told so.
case_dialog_help_no_path() {
    prefix_new win7 || { fail "prefix"; return; }
    mkdir -p "$(unix_path 'C:\TolvaneUsers\__DEFAULT__')"
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ordwell Solutions\\Tolvane]\n"UserPath"="C:\\\\TolvaneUsers"\n' \
        >"$WORK/settings.reg"
    reg_import "$WORK/settings.reg"
    start_dialog || return
    help_cannot_open '' '(no help file is set up)'
}

# pick_item LABEL INDEX: opens the shown drop-down list after LABEL with a click on its
# arrow and clicks its item INDEX, with the mouse, as a user does.
pick_item() {
    local points
    points=$(probe listpoints "$PROPS" "$1" "$2") || { say "   (no list after \"$1\")"; return 1; }
    xdotool mousemove $(sed -n 1p <<<"$points") click 1
    sleep 0.7
    xdotool mousemove $(sed -n 2p <<<"$points") click 1
    sleep 0.7
}

# Picking the notification item a list already shows is no edit (Windows sends the
# program a text change for it all the same); picking another one is.
case_dialog_same_notification() {
    prefix_new winxp64 || { fail "prefix"; return; }
    seed_installed
    start_dialog || return
    local page shown other marks
    for page in General "User Defaults"; do
        select_tab "$page"
        shown=$(probe selected "$PROPS" "Send notification on:")
        pick_item "Send notification on:" "$shown"
        expect_eq "$page: the same item is still chosen" \
            "$(probe selected "$PROPS" "Send notification on:")" "$shown"
    done
    marks=$(trace_text | grep -c '^ `-> page: ')
    expect_eq "the same item again marks no page" "$marks" 0
    select_tab General
    shown=$(probe selected "$PROPS" "Send notification on:")
    other=$(((shown + 1) % 3))
    pick_item "Send notification on:" "$other"
    expect_eq "another item is chosen" "$(probe selected "$PROPS" "Send notification on:")" "$other"
    screenshot "dialog-notification-picked"
    if trace_text | grep -q '^ `-> page: \[.*\] "General"$'; then pass "another item marks General"; else
        fail "another item marks General" "$(trace_text | tail -n 20)"; fi
    probe click "$PROPS" OK
    probe gone "$PROPS" 10
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_trace "General saved" " - generalChanges: TRUE"
    expect_trace "User Defaults not marked" " - userChanges: FALSE"
}

# OK with a page whose save fails: the failures are logged while no window is left
# to show them, and the program must still end with -1 (it used to take a page fault
# at exit, showing them against the freed dialog).
case_dialog_save_fails() {
    [ "$(id -u)" = 0 ] || { say "   (skipped: chattr needs root)"; return; }
    prefix_new winxp64 || { fail "prefix"; return; }
    seed_installed
    start_dialog || return
    local dir
    dir=$(unix_path 'C:\TolvaneUsers\__DEFAULT__')
    chattr +i "$dir"
    select_tab "User Defaults"
    probe settext "$PROPS" "Fax Username" shared-fax
    probe click "$PROPS" OK
    # Whatever box the failure brings up is answered, as a user would.
    local i w
    for i in $(seq 100); do
        kill -0 "$TOLVANE_PID" 2>/dev/null || break
        for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
            [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$PROPS" ] && continue
            xdotool windowfocus --sync "$w" key --clearmodifiers Return 2>/dev/null
        done
        sleep 0.3
    done
    tolvane_wait 20
    chattr -i "$dir"
    expect_rc "dialog run" 255
    expect_trace "torn down" '***ALL DONE****'
    if grep -qx $'login=shared-fax\r' "$dir/Tolvane.ini" 2>/dev/null; then
        fail "the refused save left the file as it was" "$(cat "$dir/Tolvane.ini")"
    else
        pass "the refused save left the file as it was"
    fi
}

# Without the fax service the dialog still opens; the link reports it. A banner choice
# made then cannot be saved, and the user is told so on each try (OK's, and the one
# more the program makes after the dialog closed).
case_dialog_no_fax_service() {
    prefix_new win7 || { fail "prefix"; return; }
    seed_installed
    set_fax_service_start 4
    tolvane_start
    if probe wait "$PROPS" 30; then pass "dialog opens"; else fail "dialog opens" "$(trace_text | tail -n 20)"; fi
    select_tab Tagline
    probe click "$PROPS" "User fax server's tagline (recommended)"
    sleep 0.5
    probe click "$PROPS" OK
    answer_box "OK" 'The banner choice could not be saved: the fax service is not running.'
    answer_box "after the dialog" 'The banner choice could not be saved: the fax service is not running.'
    probe gone "$PROPS" 10
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_trace "no connection traced" ' * Couldn'"'"'t connect'
    expect_eq "no service, twice" "$(trace_text | grep -cxF ' * No service')" 3
    expect_no_trace "no banner set" " - Branding set to OFF"
}

# trace_after LINE N: each trace line LINE and the N lines after it, addresses written as P.
trace_after() {
    trace_text | sed -E 's/(0x)?[0-9A-Fa-f]{8,16}/P/g' | grep -A"$2" -xF -- "$1"
}

# The fax service runs, but its configuration is missing from the registry: the page
# cannot show the stored choice (the server's tagline is on, as for a flag that is
# off), and a choice made there is not saved, which the user is told.
case_dialog_tagline_no_config() {
    prefix_new win7 || { fail "prefix"; return; }
    tolvane /installConfig 'C:\TolvaneUsers'
    expect_rc "/installConfig" 0
    timeout "$WINE_TIMEOUT" wine reg delete "$FAX_KEY" /f >/dev/null 2>&1
    expect_no_key "no fax configuration" "$FAX_KEY"
    start_dialog || return
    probe checked "$PROPS" "User fax server's tagline (recommended)"
    expect_eq "the server's tagline is shown" "$?" 0
    expect_eq "load traced" "$(trace_after 'Win32FaxService(P)::isBranding()' 2)" 'Win32FaxService(P)::isBranding()
 `-> Reading configuration
 * Couldn'"'"'t read configuation'
    select_tab Tagline
    probe click "$PROPS" "Use Windows banner"
    sleep 0.5
    probe click "$PROPS" OK
    local told='The banner choice could not be saved: the fax service'"'"'s configuration could not be changed.'
    answer_box "OK" "$told"
    answer_box "after the dialog" "$told"
    probe gone "$PROPS" 10
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_eq "each save traced" "$(trace_after 'Win32FaxService(P)::setBranding(TRUE)' 2 | grep -v '^--$')" 'Win32FaxService(P)::setBranding(TRUE)
 `-> Reading configuration
 * Couldn'"'"'t read configuation
Win32FaxService(P)::setBranding(TRUE)
 `-> Reading configuration
 * Couldn'"'"'t read configuation'
    expect_no_key "nothing saved" "$FAX_KEY"
}

# Without the settings root key: one box, no dialog.
case_not_installed() {
    prefix_new win7 || { fail "prefix"; return; }
    tolvane_start
    if ! probe wait Tolvane 30; then
        fail "box appears" "$(trace_text | tail -n 20)"
        tolvane_wait 1
        return
    fi
    pass "box appears"
    local texts
    texts=$(probe texts Tolvane)
    if printf '%s\n' "$texts" | grep -qF "Tolvane isn't installed" &&
        printf '%s\n' "$texts" | grep -qxF "Make sure Tolvane is installed correctly before running Tolvane Controlpanel applet"; then
        pass "box text"
    else
        fail "box text" "$texts"
    fi
    screenshot "not-installed"
    send_key Tolvane Return
    if probe gone Tolvane 10; then pass "Return closes it"; else fail "Return closes it"; fi
    tolvane_wait 20
    expect_rc "run" 255
    if probe wait "$PROPS" 0; then fail "no dialog"; else pass "no dialog"; fi
    expect_trace "missing key traced" 'No key: HKEY_LOCAL_MACHINE\SOFTWARE\Ordwell Solutions\Tolvane'
}

# A settings directory that someone else made is refused. Wine shows what Windows
# would: a Unix symbolic link is a reparse point, and a directory of another Unix user
# belongs to a foreign SID (Wine's anonymous logon).
case_foreign_directories() {
    prefix_new winxp64 || { fail "prefix"; return; }
    seed_installed
    local root catch user
    root=$(unix_path 'C:\TolvaneUsers')
    catch=$(unix_path 'C:\catch')
    user=$(id -un)
    mkdir -p "$catch"
    ln -s "$catch" "$root/$user"
    tolvane_start
    if ! probe wait Tolvane 30; then
        fail "refusal box appears" "$(trace_text | tail -n 20)"
        tolvane_wait 1
        return
    fi
    local texts
    texts=$(probe texts Tolvane)
    if printf '%s\n' "$texts" | grep -qxF "C:\TolvaneUsers/$user" &&
        printf '%s\n' "$texts" | grep -qF 'An administrator should remove or rename that directory.'; then
        pass "box names the directory and what to do"
    else
        fail "box names the directory and what to do" "$texts"
    fi
    screenshot "refused-directory"
    send_key Tolvane Return
    if probe wait "$PROPS" 30; then pass "dialog opens all the same"; else fail "dialog opens all the same"; fi
    send_key "$PROPS" Escape
    probe gone "$PROPS" 10
    tolvane_wait 20
    expect_rc "dialog run" 255
    expect_trace "link refused" " * Refused \"C:\TolvaneUsers/$user\": it is a symbolic link or junction, not a real directory"
    if [ -z "$(ls -A "$catch")" ]; then pass "nothing written through the link"; else
        fail "nothing written through the link" "$(ls -la "$catch")"; fi

    # A settings root made beforehand by another user is not taken over.
    if [ "$(id -u)" != 0 ]; then say "   (skipped without root: a directory of another user)"; return; fi
    mkdir "$(unix_path 'C:\Planted')"
    chown 12345 "$(unix_path 'C:\Planted')"
    tolvane /installConfig 'C:\Planted'
    expect_rc "/installConfig on another user's directory" 255
    if trace_text | grep -qF ' * Refusing the existing C:\Planted: it belongs to ' &&
        trace_text | grep -qxF 'Failed Creating path: C:\Planted'; then
        pass "foreign owner refused"
    else
        fail "foreign owner refused" "$(trace_text | tail -n 8)"
    fi
    expect_reg "UserPath unchanged" "$SETTINGS_KEY" UserPath 'C:\TolvaneUsers'
}

# The defaults a link or a plain file stands in place of are never read: the user is
# told once, gets the built-in defaults, and nothing is written through the link.
case_defaults_refused() {
    # Not major version 6: the current user has settings of his own.
    prefix_new winxp64 || { fail "prefix"; return; }
    seed_installed
    local defaults catch mine what
    defaults=$(unix_path 'C:\TolvaneUsers\__DEFAULT__')
    catch=$(unix_path 'C:\catch')
    mine="$(unix_path 'C:\TolvaneUsers')/$(id -un)"
    mkdir -p "$catch"
    printf '[User]\r\nlogin=planted\r\n' >"$catch/Tolvane.ini"
    for what in link file; do
        rm -rf "$defaults" "$mine"
        if [ "$what" = link ]; then ln -s "$catch" "$defaults"; else cp "$catch/Tolvane.ini" "$defaults"; fi
        : >"$(unix_path "$TRACE_LOG")"
        tolvane_start
        if ! probe wait Tolvane 30; then
            fail "$what: refusal box appears" "$(trace_text | tail -n 20)"
            tolvane_wait 1
            continue
        fi
        if probe texts Tolvane | grep -qxF 'C:\TolvaneUsers/__DEFAULT__'; then
            pass "$what: box names the defaults directory"
        else
            fail "$what: box names the defaults directory" "$(probe texts Tolvane)"
        fi
        send_key Tolvane Return
        if probe wait "$PROPS" 30; then pass "$what: dialog opens all the same"; else
            fail "$what: dialog opens all the same"; fi
        send_key "$PROPS" Escape
        probe gone "$PROPS" 10
        tolvane_wait 20
        expect_rc "$what: dialog run" 255
        if [ "$what" = link ]; then
            expect_trace "$what: refusal traced" \
                ' * Refused "C:\TolvaneUsers/__DEFAULT__": it is a symbolic link or junction, not a real directory'
        else
            expect_trace "$what: refusal traced" ' * Refused "C:\TolvaneUsers/__DEFAULT__": it is not a directory'
        fi
        if grep -q 'login=Tolvane' "$mine/Tolvane.ini" 2>/dev/null && ! grep -q planted "$mine/Tolvane.ini"; then
            pass "$what: the built-in defaults, not the planted ones"
        else
            fail "$what: the built-in defaults, not the planted ones" "$(cat "$mine/Tolvane.ini" 2>&1)"
        fi
    done
    expect_eq "nothing written through the link" "$(ls "$catch")" "Tolvane.ini"
}

# A root made by hand and opened to everyone gets the install's rule: read back with
# GetFileSecurityA, Everyone no longer changes it (Wine keeps the rule as the directory's
# permission bits).
case_existing_root_rule() {
    prefix_new win7 || { fail "prefix"; return; }
    local dir before after
    dir=$(unix_path 'C:\HandMade')
    mkdir -p "$dir"
    chmod 1777 "$dir"
    before=$(timeout "$WINE_TIMEOUT" wine "$SECINFO_EXE" 'C:\HandMade' 2>>"$WORK/wine.log" | tr -d '\r')
    tolvane /installConfig 'C:\HandMade'
    expect_rc "/installConfig on a root open to everyone" 0
    expect_trace "rule applied" \
        ' - Applied "D:PAI(A;OICI;GA;;;BA)(A;OICI;GRGX;;;SU)(A;OICI;GRGX;;;SY)(A;OICIIO;FA;;;CO)(A;;LCWP;;;BU)" to C:\HandMade'
    after=$(timeout "$WINE_TIMEOUT" wine "$SECINFO_EXE" 'C:\HandMade' 2>>"$WORK/wine.log" | tr -d '\r')
    if [[ "$before" == *"(A;OICI;0x1301ff;;;WD)"* ]] && [[ "$after" == *"(A;OICI;0x1200a9;;;WD)"* ]]; then
        pass "Everyone's write taken away"
    else
        fail "Everyone's write taken away" "before: $before
after: $after"
    fi
}

CASES=(startup startup_quotes install_config install_config_non_ascii install_fsp_and_uninstall
       install_fsp_refused uninstall_without_function dialog_win7 dialog_win10 dialog_winxp64
       dialog_tagline dialog_user_save dialog_server_save dialog_same_notification dialog_save_fails
       dialog_help dialog_help_missing dialog_help_no_path dialog_no_fax_service dialog_tagline_no_config
       dialog_server_no_image_name not_installed foreign_directories defaults_refused existing_root_rule)
[ $# -gt 0 ] && CASES=("$@")

xvfb_start || { say "0 passed, 1 failed"; exit 1; }
for c in "${CASES[@]}"; do
    if ! declare -F "case_$c" >/dev/null; then
        CASE=$c; fail "no such case"; continue
    fi
    run_case "$c"
done

say "screenshots: $OUT"
say "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]
