#!/usr/bin/env bash
# Runs a command on a private X display: Xvfb on a free display number with a window manager,
# so that windows get a real frame, focus and keyboard as a user's would. Both are stopped by
# process id when the command ends, however it ends; the command's exit status is the script's.
# Usage: [PELMOR_WM=openbox|metacity] [PELMOR_FOCUS=click|sloppy] scripts/with-display.sh command [argument ...]
#   PELMOR_WM: openbox (the default) or metacity (GNOME's); managers differ exactly where the
#   keyboard is decided. PELMOR_FOCUS: click (the default) gives a window the focus when it is
#   clicked, sloppy when the pointer enters it.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command [argument ...]" >&2
    exit 2
fi

wm=${PELMOR_WM:-openbox}
focus=${PELMOR_FOCUS:-click}
case "$wm" in openbox | metacity) ;; *) echo "PELMOR_WM: openbox or metacity, not '$wm'" >&2; exit 2 ;; esac
case "$focus" in click | sloppy) ;; *) echo "PELMOR_FOCUS: click or sloppy, not '$focus'" >&2; exit 2 ;; esac

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""

stop_servers() {
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    wm_pid=""
    xvfb_pid=""
}

stop() {
    stop_servers
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number once it accepts clients; the window
# manager then takes it. Servers starting at the same moment elsewhere on the machine can race for a
# number, so a start that fails is tried again on a fresh server.
start_display() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    [ -s "$work/display" ] || return 1
    export DISPLAY=":$(head -n 1 "$work/display")"

    # The window manager on a home of its own: its packaged configuration but for the focus
    # mode, rather than the user's, and its log and cache in the temporary folder.
    local home="$work/wm-home"
    mkdir -p "$home/.config"
    if [ "$wm" = openbox ]; then
        mkdir -p "$home/.config/openbox"
        local follow=no
        [ "$focus" = sloppy ] && follow=yes
        sed "s|<followMouse>no</followMouse>|<followMouse>$follow</followMouse>|" /etc/xdg/openbox/rc.xml \
            >"$home/.config/openbox/rc.xml"
        env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$home" \
            openbox --sm-disable >"$work/wm.log" 2>&1 &
    else
        # metacity reads its preferences through GSettings: a keyfile of the private home's.
        mkdir -p "$home/.config/glib-2.0/settings"
        printf "[org/gnome/desktop/wm/preferences]\nfocus-mode='%s'\n" "$focus" \
            >"$home/.config/glib-2.0/settings/keyfile"
        env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u DBUS_SESSION_BUS_ADDRESS \
            HOME="$home" GSETTINGS_BACKEND=keyfile \
            metacity --compositor=none --sm-disable >"$work/wm.log" 2>&1 &
    fi
    wm_pid=$!
    for _ in $(seq 200); do
        wmctrl -m >/dev/null 2>&1 && return 0
        kill -0 "$wm_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

started=0
for _ in 1 2 3; do
    if start_display; then
        started=1
        break
    fi
    stop_servers
done
if [ "$started" -ne 1 ]; then
    echo "could not start Xvfb and $wm" >&2
    cat "$work/xvfb.log" "$work/wm.log" >&2 2>/dev/null || true
    exit 1
fi

status=0
"$@" || status=$?
exit "$status"
