#!/usr/bin/env bash
# The program as a user meets it, on the display that scripts/with-display.sh
# provides: a JACK server of its own (dummy driver, 48000 Hz, a private server
# name, so that no user's JACK is touched) and no other audio device, a temporary
# HOME, and the window driven through the keyboard and mouse. Every process it
# starts is stopped by process id, also on failure.
# With "quit-paths" after the folder, only the ways out of the program are run (for
# a slow sanitizer build of it).
# Usage: scripts/with-display.sh tests/standalone/end_to_end.sh PROGRAM PROBE OUTPUT_FOLDER [quit-paths]
set -euo pipefail

if [ $# -ne 3 ] && ! { [ $# -eq 4 ] && [ "$4" = quit-paths ]; }; then
    echo "usage: $0 program state-probe output-folder [quit-paths]" >&2
    exit 2
fi

program=$1
probe=$2
output=$3
only_quit_paths=${4:-}
work=$(mktemp -d)
server="pelmor-test-$$"
jack_pid=""
app_pid=""
sampler_pid=""
log=""
runs=0

running() { [ -e "/proc/$1" ] && [ "$(cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null)" != "Z" ]; }

stop_process() {
    kill "$1" 2>/dev/null || true
    for _ in $(seq 50); do running "$1" || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

cleanup() {
    if [ -n "$app_pid" ]; then stop_process "$app_pid"; fi
    if [ -n "$sampler_pid" ]; then stop_process "$sampler_pid"; fi
    if [ -n "$jack_pid" ]; then stop_process "$jack_pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

fail() {
    echo "FAIL: $*" >&2
    if [ -n "$log" ] && [ -f "$log" ]; then sed 's/^/  program: /' "$log" >&2; fi
    exit 1
}

step() { echo "-- $(date +%T.%N | cut -c1-12) $*"; }

# poll TENTHS COMMAND...: runs COMMAND every 0.1 s until it succeeds, at most TENTHS times.
poll() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

# ---- the JACK server
JACK_NO_START_SERVER=1
export JACK_NO_START_SERVER
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
# The server is ready for the test once it lists the ports the program's device is
# made of, not as soon as it answers.
system_ports=(system:capture_1 system:capture_2 system:playback_1 system:playback_2)
missing_ports() {
    local listed port
    listed=$(JACK_DEFAULT_SERVER="$server" jack_lsp 2>/dev/null) || listed=""
    for port in "${system_ports[@]}"; do
        grep -qxF "$port" <<<"$listed" || printf '%s ' "$port"
    done
}
has_system_ports() { [ -z "$(missing_ports)" ]; }
poll 100 has_system_ports || { cat "$work/jackd.log" >&2; fail "jackd did not start: no $(missing_ports)"; }

# ---- the file dialogs the program can find
# JUCE's file chooser runs the desktop's dialog, zenity or kdialog, wherever `which` finds one
# on the PATH, and shows its own only where neither is found. The program's PATH is the
# test's, less those two, so it shows JUCE's own whatever the machine has installed; a run
# that tests the desktop's dialog puts a stand-in for one first on it.
programs="$work/programs"
mkdir "$programs"
IFS=: read -ra path_folders <<<"$PATH"
shopt -s nullglob
for folder in "${path_folders[@]}"; do
    [[ "$folder" = /* ]] && [ -d "$folder" ] || continue
    names=("$folder"/*)
    # The first of a name on the PATH is the one found: ln makes no name twice.
    if [ ${#names[@]} -gt 0 ]; then ln -s "${names[@]}" "$programs/" 2>/dev/null || true; fi
done
shopt -u nullglob
rm -f "$programs/zenity" "$programs/kdialog"

# The stand-in answers as the desktop's dialog does: the chosen path on its output and
# status 0, or nothing and status 1 for Cancel. Its answer is the line the test last put in
# "$dialogs/answer" (an empty one: Cancel). It keeps its arguments, one a line, and the folder
# it was started in, then its process id, by which the test knows it was called.
dialogs="$work/dialogs"
mkdir "$dialogs"
for name in zenity kdialog; do
    mkdir "$dialogs/$name"
    {
        echo '#!/bin/sh'
        printf 'dialogs=%q\n' "$dialogs"
        cat <<'STANDIN'
printf '%s\n' "$@" >"$dialogs/arguments"
pwd -P >"$dialogs/folder"
IFS= read -r answer <"$dialogs/answer" || true
printf '%s\n' "$$" >"$dialogs/called"
[ -n "$answer" ] || exit 1
printf '%s\n' "$answer"
STANDIN
    } >"$dialogs/$name/$name"
    chmod +x "$dialogs/$name/$name"
done

# ---- the program
mkfifo "$work/pause"
# ALSA finds no configuration and so no device: the program reaches no sound card or sound
# server of the machine (a desktop's ALSA default is its PipeWire or PulseAudio), nor its
# MIDI, whatever it has; the test's JACK server is its only device.
: >"$work/alsa.conf"
settings_file() { echo "$home/.config/Pelmor/Pelmor.settings"; }
window_id() { { xdotool search --onlyvisible --name '^Pelmor$' 2>/dev/null || true; } | head -n 1; }
has_window() { [ -n "$(window_id)" ]; }
exited() { ! running "$app_pid"; }

# sample_windows PID: until process PID is gone, the ids of the visible windows named
# Pelmor, one a line, a search every 20 ms (or back to back while one takes longer).
# Between searches only shell built-ins run, as starting a process here takes
# milliseconds: the pause is a read from a FIFO that nothing writes to.
sample_windows() {
    local due now pause
    due=${EPOCHREALTIME//[!0-9]/}
    while kill -0 "$1" 2>/dev/null; do
        xdotool search --onlyvisible --name '^Pelmor$' 2>/dev/null || true
        due=$((due + 20000))
        now=${EPOCHREALTIME//[!0-9]/}
        if [ "$now" -lt "$due" ]; then
            printf -v pause '0.%06d' $((due - now))
            read -r -t "$pause" <>"$work/pause" || true
        else
            due=$now
        fi
    done
}

# start_app SERVER [DIALOG]: the program on that JACK server (a name nobody serves: no
# device), with JUCE's own file dialog or the stand-in for the desktop's DIALOG.
# From its start to its quit the windows it shows are sampled: a user sees one window,
# not one that another replaces.
start_app() {
    local path=$programs
    if [ $# -eq 2 ]; then path="$dialogs/$2:$programs"; fi
    runs=$((runs + 1))
    log="$work/run-$runs.log"
    windows="$work/windows-$runs"
    HOME="$home" PATH="$path" ALSA_CONFIG_PATH="$work/alsa.conf" QX_STANDALONE_LOG= JACK_DEFAULT_SERVER="$1" \
        "$program" >"$log" 2>&1 &
    app_pid=$!
    sample_windows "$app_pid" >"$windows" &
    sampler_pid=$!
    poll 150 has_window || fail "no window"
    # The window is placed again once its frame is known: wait until it stays put.
    poll 20 settled || fail "the window does not settle"
}

# The same window, at the same place and size, 0.3 s apart, and as wide as the program's
# window can be at the least.
settled() {
    local before width
    window=$(window_id)
    before="$window $(xdotool getwindowgeometry "$window" 2>/dev/null)" || return 1
    sleep 0.3
    window=$(window_id)
    width=$(window_width)
    [ -n "$window" ] && [ "$before" = "$window $(xdotool getwindowgeometry "$window" 2>/dev/null)" ] &&
        [ "${width:-0}" -ge 960 ]
}

window_width() { { xdotool getwindowgeometry --shell "$window" 2>/dev/null || true; } | sed -n 's/^WIDTH=//p'; }

# finish_app: waits for the program to end by itself; it must end cleanly, without a
# sanitizer's report (in a build that has one).
finish_app() {
    poll 100 exited || fail "the program did not quit"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    ! grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log" || fail "a sanitizer reported a fault"
    # The sampler ends once the program has been waited for.
    wait "$sampler_pid" || true
    sampler_pid=""
    local ids
    ids=$(sort -u "$windows" | grep -c . || true)
    [ "$ids" -eq 1 ] || fail "$ids windows seen in this run, not one (samples per window id: $(sort "$windows" | uniq -c | xargs))"
    # What the program wrote, whatever the run did, it reads at its next start.
    "$probe" check-settings "$(settings_file)" || fail "the next start would set aside the settings file this run wrote"
}

close_window() { wmctrl -i -c "$window"; }

log_has() { grep -qF -- "$1" "$log"; }
device_line() { { grep -E '^QX_STANDALONE: (device |no audio device)' "$log" || true; } | tail -n 1; }
device_line_is() { [ "$(device_line)" = "$1" ]; }
setting() { sed -n "s/.*name=\"$1\" val=\"\([^\"]*\)\".*/\1/p" "$(settings_file)"; }
stored_pattern() { "$probe" settings-pattern "$(settings_file)"; }
# A settings file naming the JACK server's device, as the program writes one: a file
# in any other form is set aside.
write_jack_settings() {
    "$probe" write-settings "$(settings_file)" audioSetup \
        '<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>'
}

expect_pattern() {
    local actual
    actual=$(stored_pattern) || fail "no pattern in \"filterState\""
    [ "$actual" = "$1" ] || fail "stored pattern '$actual', expected '$1'"
}

# The status dot's colour, as six hex digits.
dot_colour() {
    import -window "$window" -crop 1x1+25+22 -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' | head -n 1
}
dot_is() { [ "$(dot_colour)" = "$1" ]; }
amber=FFB000
violet=7C6CFF

showing() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
gone() { ! showing "$1"; }

click_in() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# options_item N: the Nth item of the Options menu, chosen with the keyboard.
options_item() {
    click_in "$window" $(($(window_width) - 22 - 42)) 22
    poll 50 showing menu || fail "the Options menu did not open"
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
    poll 50 gone menu || fail "the Options menu stayed open"
}

# choose_file TITLE PATH: JUCE's own file dialog: the path into its file field, Return to
# go to its folder, Return again to choose it.
choose_file() {
    poll 50 showing "$1" || fail "no dialog '$1'"
    local dialog
    dialog=$({ xdotool search --onlyvisible --name "^$1\$" || true; } | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    click_in "$dialog" $((WIDTH / 2)) $((HEIGHT - 63))
    xdotool key ctrl+a
    xdotool type --delay 2 "$2"
    xdotool key Return Return
    poll 50 gone "$1" || fail "dialog '$1' stayed open"
}

# The editor's pattern field lies 52 pixels into the editor, under the bar.
type_pattern() {
    click_in "$window" 300 $((44 + 52 + 23))
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
}

open_audio_settings() {
    click_in "$window" $(($(window_width) - 22 - 84 - 8 - 62)) 22
    poll 50 showing 'Audio/MIDI Settings' || fail "no audio settings dialog"
}

# ---- only the ways out: the close button, SIGTERM and SIGINT, also with a dialog open
if [ "$only_quit_paths" = quit-paths ]; then
    home="$work/home"
    mkdir -p "$home/.config/Pelmor"
    write_jack_settings
    for dialog in no yes; do
        for how in close TERM INT; do
            step "quit by $how, audio settings open: $dialog"
            start_app "$server"
            if [ "$dialog" = yes ]; then
                # A slow build may still be placing its window: the click waits for it.
                sleep 1
                poll 20 settled || fail "the window does not settle"
                open_audio_settings
            fi
            if [ "$how" = close ]; then close_window; else kill "-$how" "$app_pid"; fi
            finish_app
            expect_pattern "x ~ x [x x]"
        done
    done
    echo "The program passed its quit paths."
    exit 0
fi

# move_window X Y: the window moved as a user drags it. While the start's placement lasts
# it puts the window back at once; a move that holds for half a second is past it.
move_window() {
    local before
    position() { xdotool getwindowgeometry "$window" | sed -n 's/.*Position: //p'; }
    before=$(position)
    for _ in $(seq 20); do
        xdotool windowmove "$window" "$1" "$2"
        sleep 0.5
        if [ "$(position)" != "$before" ]; then return 0; fi
    done
    fail "the window does not move from $before"
}

# ---- from an empty home, without a server (no device) and on the server: what the
# first start saves, the second reads back
for on in none server; do
    step "from an empty home, JACK server: $on"
    home="$work/home-empty-$on"
    mkdir -p "$home"
    if [ "$on" = none ]; then serving="$server-absent"; else serving="$server"; fi
    start_app "$serving"
    if [ "$on" = none ]; then
        log_has "QX_STANDALONE: no audio device opened" || fail "no line about the missing device"
    fi
    type_pattern "x ~ [x x] x(3,8)"
    move_window 60 90
    close_window
    finish_app
    moved_x=$(setting windowX)
    moved_y=$(setting windowY)
    [ "$moved_x" -lt 200 ] || fail "the move was not stored: x $moved_x (centred: 280)"

    start_app "$serving"
    import -window root "$output/standalone-second-start-$on.png"
    close_window
    finish_app
    ! log_has "unreadable" || fail "the first start's settings file was set aside"
    ! compgen -G "$home/.config/Pelmor/*.unreadable" >/dev/null || fail "a settings file was set aside"
    expect_pattern "x ~ [x x] x(3,8)"
    [ "$(setting windowX)" = "$moved_x" ] && [ "$(setting windowY)" = "$moved_y" ] ||
        fail "window moved to ($moved_x, $moved_y) came back at ($(setting windowX), $(setting windowY))"
done

# ---- first start on the server
step "first start: device, centred window, muted input"
home="$work/home"
mkdir -p "$home/.config/Pelmor"
# The JACK server's device, as an earlier run that chose it saved it.
write_jack_settings
start_app "$server"
# The program writes the device's line again as its channels change: JACK's report of
# the connections made on opening can come after the first one.
poll 50 device_line_is "QX_STANDALONE: device 'system' out 2 in 2 sr 48000" ||
    fail "no device line with both channels each way (last: '$(device_line)')"
poll 20 dot_is "$amber" || fail "the input is not shown muted at start (dot $(dot_colour))"
import -window root "$output/standalone-window.png"

step "a pattern typed into the field"
type_pattern "x(3,8) ~ x"
first_width=$(window_width)
close_window
finish_app
for key in windowX windowY audioSetup shouldMuteInput filterState; do
    grep -q "name=\"$key\"" "$(settings_file)" || fail "no \"$key\" in the settings file"
done
expect_pattern "x(3,8) ~ x"
first_x=$(setting windowX)
first_y=$(setting windowY)
[ "$first_x" -eq $(((1600 - first_width) / 2)) ] || fail "window not centred across: x $first_x"

# ---- second start: the same place, the same pattern
step "second start: position and pattern come back"
start_app "$server"
step "mute and unmute through the menu"
options_item 1
poll 20 dot_is "$violet" || fail "unmuting left the dot $(dot_colour)"
options_item 1
poll 20 dot_is "$amber" || fail "muting left the dot $(dot_colour)"

step "the window stops at its limits"
xdotool windowsize "$window" 300 200
size_is() { eval "$(xdotool getwindowgeometry --shell "$window")" && [ "$WIDTH" -eq "$1" ] && [ "$HEIGHT" -eq "$2" ]; }
poll 30 size_is 960 484 || fail "resized below the limits to $(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"

step "save, reset, save again, load back, and a hostile state file"
# In a folder whose name has spaces and the characters XML escapes: the
# settings keep it as the last state file.
states="$work/saved states & <1> 'a' \"b\""
mkdir -p "$states"
options_item 2
choose_file "Save current state" "$states/saved.state"
[ "$("$probe" state-pattern "$states/saved.state")" = "x(3,8) ~ x" ] || fail "saved state does not hold the pattern"
type_pattern "x*2 ~"
options_item 4
sleep 0.2
import -window "$window" "$output/standalone-after-reset.png"
options_item 2
choose_file "Save current state" "$states/reset.state"
[ "$("$probe" state-pattern "$states/reset.state")" = "x ~ x [x x]" ] || fail "reset did not go back to the default pattern"
options_item 3
choose_file "Load a saved state" "$states/saved.state"
"$probe" write-deep-state "$states/deep.state"
options_item 3
choose_file "Load a saved state" "$states/deep.state"
running "$app_pid" || fail "the program ended on a hostile state file"
kill -INT "$app_pid"
finish_app
grep -q 'name="lastStateFile"' "$(settings_file)" || fail "no \"lastStateFile\" in the settings file"
expect_pattern "x(3,8) ~ x"
[ "$(setting windowX)" = "$first_x" ] && [ "$(setting windowY)" = "$first_y" ] ||
    fail "window moved from ($first_x, $first_y) to ($(setting windowX), $(setting windowY))"

# ---- a stored position comes back exactly; one off every display is not used
step "a stored position comes back exactly"
sed -i 's/name="windowX" val="[^"]*"/name="windowX" val="300"/; s/name="windowY" val="[^"]*"/name="windowY" val="200"/' "$(settings_file)"
start_app "$server"
close_window
finish_app
[ "$(setting windowX)" = 300 ] && [ "$(setting windowY)" = 200 ] || fail "asked for (300, 200), stored ($(setting windowX), $(setting windowY))"

step "a position off every display centres the window"
sed -i 's/name="windowX" val="[^"]*"/name="windowX" val="99999"/' "$(settings_file)"
start_app "$server"
close_window
finish_app
[ "$(setting windowX)" = "$first_x" ] || fail "window not centred: x $(setting windowX)"

# ---- quitting with the audio settings open, by the close button and by SIGTERM
for how in close TERM; do
    step "quit by $how with the audio settings open"
    start_app "$server"
    open_audio_settings
    if [ "$how" = close ]; then close_window; else kill -TERM "$app_pid"; fi
    finish_app
    expect_pattern "x(3,8) ~ x"
done

# ---- damaged settings files are set aside, kept, and the program starts afresh
damaged=(
    "<PROPERTIES>$(printf '<a>%.0s' $(seq 30000))"
    '<PROPERTIES><?"?>"'
    '<PROPERTIES><VALUE name="filterState" val="-1.AAAA"/></PROPERTIES>'
    '<PROPERTIES><VALUE name="windowX">40</VALUE></PROPERTIES>'
    "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioDeviceInChans=\"$(head -c 2000000 /dev/zero | tr '\0' 1)\"/></VALUE></PROPERTIES>"
)
for text in "${damaged[@]}"; do
    step "damaged settings file: ${text:0:40}"
    printf '%s' "$text" >"$(settings_file)"
    start_app "$server"
    log_has "QX_STANDALONE: settings file" || fail "no line about the damaged settings file"
    kept="$(settings_file).unreadable"
    [ -f "$kept" ] && [ "$(cat "$kept")" = "$text" ] || fail "the damaged file was not kept"
    rm -f "$kept"
    close_window
    finish_app
    expect_pattern "x ~ x [x x]"
done

# ---- a FIFO in the settings file's place: set aside, the program starts afresh
step "a FIFO as the settings file"
rm -f "$(settings_file)"
mkfifo "$(settings_file)"
start_app "$server"
log_has "is unreadable (not a regular file)" || fail "no line about the FIFO"
[ -p "$(settings_file).unreadable" ] || fail "the FIFO was not kept"
close_window
finish_app
[ -f "$(settings_file)" ] || fail "no settings file written after the FIFO"

# ---- saving and loading through the desktop's file dialog, zenity or kdialog (a stand-in
# for each): save writes the state to the chosen path, load reads it back, Cancel changes
# nothing, not even the file the next dialog starts at
desktop_states="$work/desktop states & <2> 'a' \"b\""
mkdir -p "$desktop_states"

# desktop_dialog ITEM ANSWER: the Options menu's ITEM, answered through the stand-in with
# ANSWER (a path, or nothing for Cancel). Returns once the program has collected the
# dialog's process: it acts on the answer in the same turn of its event loop, so what the
# test does in the window next comes after it, but a file it writes may still be on its way.
desktop_dialog() {
    printf '%s\n' "$2" >"$dialogs/answer"
    rm -f "$dialogs/called" "$dialogs/arguments" "$dialogs/folder"
    options_item "$1"
    poll 50 test -s "$dialogs/called" || fail "item $1 of the Options menu called no $desktop"
    poll 50 test ! -e "/proc/$(<"$dialogs/called")" || fail "the program did not collect $desktop's process"
}
has_argument() { grep -qxF -- "$1" "$dialogs/arguments"; }
holds_pattern() { [ "$("$probe" state-pattern "$1" 2>/dev/null)" = "$2" ]; }

# asked_for save|load: the dialog was asked for a file to save to, or for one to load.
asked_for() {
    local title="Load a saved state"
    if [ "$1" = save ]; then title="Save current state"; fi
    has_argument "--title=$title" || return 1
    case "$desktop $1" in
    "zenity save") has_argument --save ;;
    "zenity load") ! has_argument --save ;;
    "kdialog save") has_argument --getsavefilename ;;
    "kdialog load") has_argument --getopenfilename ;;
    esac
}

# starts_at FILE: the dialog opened on that file.
starts_at() {
    case $desktop in
    zenity) has_argument "--filename=${1##*/}" && [ "$(<"$dialogs/folder")" = "$(cd "${1%/*}" && pwd -P)" ] ;;
    kdialog) has_argument "$1" ;;
    esac
}

for desktop in zenity kdialog; do
    step "save and load through $desktop"
    home="$work/home-$desktop"
    mkdir -p "$home/.config/Pelmor"
    write_jack_settings
    start_app "$server" "$desktop"
    saved="$desktop_states/$desktop.state"
    type_pattern "x ~ x(5,8)"
    desktop_dialog 2 "$saved"
    asked_for save || fail "not $desktop's save dialog: $(paste -sd " " "$dialogs/arguments")"
    poll 20 holds_pattern "$saved" "x ~ x(5,8)" || fail "the state saved through $desktop does not hold the pattern"
    cp "$saved" "$work/saved-through-$desktop"

    step "Cancel in $desktop's dialogs"
    type_pattern "x*4"
    desktop_dialog 2 ""
    asked_for save && starts_at "$saved" || fail "the save after a save did not start at its file: $(paste -sd " " "$dialogs/arguments")"
    desktop_dialog 3 ""
    asked_for load && starts_at "$saved" || fail "a cancelled save changed the file the next dialog starts at: $(paste -sd " " "$dialogs/arguments")"
    cmp -s "$saved" "$work/saved-through-$desktop" || fail "a cancelled save changed the saved file"
    desktop_dialog 2 "$desktop_states/$desktop-after-cancel.state"
    poll 20 holds_pattern "$desktop_states/$desktop-after-cancel.state" "x*4" || fail "a cancelled load changed the pattern"

    step "load back through $desktop"
    desktop_dialog 3 "$saved"
    asked_for load || fail "not $desktop's load dialog: $(paste -sd " " "$dialogs/arguments")"
    close_window
    finish_app
    expect_pattern "x ~ x(5,8)"
    last=$("$probe" settings-value "$(settings_file)" lastStateFile) || fail "no \"lastStateFile\" in the settings file"
    [ "$last" = "$saved" ] || fail "last state file '$last', not the one loaded"
done

echo "The program passed its end-to-end test."
