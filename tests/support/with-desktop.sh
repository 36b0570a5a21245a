#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command inside a private desktop: its own X display (Xvfb), its own
# D-Bus session and, on request, a window manager, a tray host, an unlocked
# Secret Service and a notification daemon (the real one, or a mock that
# records every call and can answer as a user would: notification-mock.py).
# Everything started here is ended when the command ends, so tests can run
# side by side.
#
#   with-desktop.sh [--wm] [--tray] [--keyring | --no-secret-service] [--notify | --notify-mock] [--size WxH] -- command...
#
# --no-secret-service: the session bus cannot start a Secret Service on
# demand (only the keyring's unlock prompter), so a test can start, stop and
# restart gnome-keyring itself and see the program without one.
set -euo pipefail

want_wm=0 want_tray=0 want_keyring=0 want_notify=0 want_notify_mock=0 no_secret_service=0 size=1920x1080
while (($#)); do
  case "$1" in
    --wm) want_wm=1 ;;
    --tray) want_tray=1; want_wm=1 ;;
    --keyring) want_keyring=1 ;;
    --no-secret-service) no_secret_service=1 ;;
    --notify) want_notify=1 ;;
    --notify-mock) want_notify_mock=1 ;;
    --size) size="$2"; shift ;;
    --) shift; break ;;
    *) echo "with-desktop: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
(($#)) || { echo "with-desktop: no command" >&2; exit 2; }

work="$(mktemp -d /tmp/quorvale-desktop.XXXXXX)"
pids=() x_servers=()
# The X server is killed outright, after the rest. Ended in order, it closes
# its abstract socket before it unlinks its socket file, and an X server that
# another desktop starts in between takes the freed number and binds a file
# of its own there, which the first then unlinks. Its clients on the host
# still find it, but the page's sandboxed process sees only the file. Killed,
# the server leaves its file to the next server, which replaces it.
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${x_servers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Private per-user folders, so no test sees another's state or the user's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
       XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

# Xvfb picks a free display itself and writes its number once it accepts clients.
# When several desktops start at once, two servers can race for one display
# and the loser ends without a number; it is then simply started again.
# A read that runs out of time keeps what it has read in "part": on a busy
# machine that can be the first digits of the number, so they are kept until
# its newline. Dropped, they left "0" of "10", another desktop's display.
# The server repeats no key (-r): a typist that a busy machine stalls
# between a key's press and its release for longer than the repeat delay
# would type that key twice or more.
exec {dfd}<> <(:)
display=""
for _ in 1 2 3 4 5; do
  Xvfb -displayfd "$dfd" -screen 0 "${size}x24" -nolisten tcp -noreset -r >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  x_servers+=("$xvfb")
  number=""
  for _ in $(seq 1 100); do
    part="" status=0
    read -r -t 0.1 -u "$dfd" part || status=$?
    number+="$part"
    if ((status == 0)) && [[ -n "$number" ]]; then display="$number"; break 2; fi
    kill -0 "$xvfb" 2>/dev/null || break
  done
done
[[ -n "$display" ]] || { echo "with-desktop: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

if ((no_secret_service)); then
  mkdir -p "$work/bus-services"
  cp /usr/share/dbus-1/services/org.gnome.keyring.SystemPrompter.service "$work/bus-services/"
  cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/bus-services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
  dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=1 >"$work/bus.txt"
  DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/bus.txt")"
  pids+=("$(sed -n 2p "$work/bus.txt")")
else
  eval "$(dbus-launch --sh-syntax)"
  pids+=("$DBUS_SESSION_BUS_PID")
fi
export DBUS_SESSION_BUS_ADDRESS

wait_for() { # wait_for description command...
  local what="$1"; shift
  for _ in $(seq 1 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "with-desktop: $what did not come up" >&2; return 1
}
bus_has() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'; }

if ((want_wm)); then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_for "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
fi
if ((want_tray)); then
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$work/trayer.log" 2>&1 &
  pids+=($!)
  wait_for "trayer" sh -c "xprop -root -notype | grep -q '_NET_SYSTEM_TRAY_S0' || xwininfo -root -tree | grep -qi 'panel\|trayer'"
fi
if ((want_keyring)); then
  # The login keyring is created on first use with this throwaway password
  # and stays unlocked, so nothing ever prompts.
  printf 'quorvale-test-keyring' >"$work/keyring-password"
  gnome-keyring-daemon --foreground --unlock --components=secrets <"$work/keyring-password" >"$work/keyring.log" 2>&1 &
  pids+=($!)
  wait_for "the Secret Service" bus_has org.freedesktop.secrets
fi
if ((want_notify)); then
  /usr/lib/notification-daemon/notification-daemon >"$work/notify.log" 2>&1 &
  pids+=($!)
  wait_for "the notification daemon" bus_has org.freedesktop.Notifications
fi

if ((want_notify_mock)); then
  # Debian's own interpreter, which has the python3-dbusmock package.
  /usr/bin/python3 -m dbusmock --template notification_daemon \
    -p '{"capabilities": "actions body"}' >"$work/notify-mock.log" 2>&1 &
  pids+=($!)
  wait_for "the mock notification daemon" bus_has org.freedesktop.Notifications
fi

export QUORVALE_DESKTOP_LOGS="$work"
"$@"
