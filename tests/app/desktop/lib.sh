# SPDX-License-Identifier: MIT
# Helpers for driving the real program on the private desktop that
# with-desktop.sh starts: start and stop it, find its windows, read their
# geometry and wait for conditions with a deadline.

STATE_FILE="$XDG_CONFIG_HOME/io.quorvale.chat/window-state.json"
WINDOW_TITLE='Quorvale Chat'

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $* (at ${SECONDS}s)" >&2; }

# How much longer the limits are (QUORVALE_TEST_TIME_SCALE, set by the slow
# sanitizer trees; a whole or decimal number of at least 1).
time_scale="${QUORVALE_TEST_TIME_SCALE:-1}"
[[ "$time_scale" =~ ^[0-9]+(\.[0-9]+)?$ ]] && awk -v s="$time_scale" 'BEGIN { exit !(s >= 1 && s <= 100) }' \
  || fail "QUORVALE_TEST_TIME_SCALE must be a number from 1 to 100, not \"$time_scale\""
# scaled_ns SECONDS: SECONDS stretched by the time scale, in nanoseconds
# (awk counts the milliseconds: its whole numbers may stop at 2^31).
scaled_ns() { echo $(( $(awk -v s="$1" -v f="$time_scale" 'BEGIN { printf "%d", s * f * 1000 }') * 1000000 )); }

# now_ns: the time since boot in nanoseconds (to a hundredth of a second),
# for limits: the wall clock, which date reads, can be set forward while a
# test waits.
now_ns() {
  local up
  read -r up _ </proc/uptime
  echo $(( 10#${up/./} * 10000000 ))
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls until COMMAND succeeds, for
# SECONDS stretched by the time scale.
wait_for() { wait_until "" "$@"; }

# wait_for_alive PID SECONDS DESCRIPTION COMMAND...: as wait_for, and fails at
# once when process PID ends first, since what it waits for can then never
# come: a start that crashed says so in a second, not at the deadline.
wait_for_alive() { wait_until "$@"; }

wait_until() {
  local pid="$1" seconds="$2" what="$3"; shift 3
  local deadline=$(( $(now_ns) + $(scaled_ns "$seconds") )) code
  until "$@" >/dev/null 2>&1; do
    if [[ -n "$pid" ]] && ! kill -0 "$pid" 2>/dev/null; then
      code=0
      wait "$pid" 2>/dev/null || code=$?
      fail "$what (process $pid ended first, exit $code)"
    fi
    (( $(now_ns) < deadline )) || fail "$what (not within ${seconds}s × $time_scale)"
    sleep 0.05
  done
}

# start_app LOGNAME: starts the program in the background in a process group
# of its own, so its web view helpers can be waited for as well; sets APP_PID.
start_app() {
  setsid "$APP" >"$WORK/$1.log" 2>&1 &
  APP_PID=$!
  note "started $1 as $APP_PID"
}

alive() { kill -0 "$1" 2>/dev/null; }
group_gone() { ! pgrep -g "$1" >/dev/null; }

# wait_exit PID SECONDS: waits for the program and its helpers to end; sets
# EXIT_CODE.
wait_exit() {
  local pid="$1" seconds="$2"
  wait_for "$seconds" "process $pid to end" bash -c "! kill -0 $pid"
  EXIT_CODE=0
  wait "$pid" || EXIT_CODE=$?
  wait_for 20 "the helpers of $pid to end" group_gone "$pid"
}

# crash_app PID: ends the program and its helpers at once, as a crash would.
crash_app() {
  kill -KILL -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  wait_for 20 "the helpers of $1 to end" group_gone "$1"
}

stop_app() {
  group_gone "$1" && return 0
  kill -TERM -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local deadline=$(( $(now_ns) + 10 * 1000000000 ))
  while ! group_gone "$1" && (( $(now_ns) < deadline )); do sleep 0.05; done
  kill -KILL -- "-$1" 2>/dev/null || true
}

# search_windows ARGS...: the windows that `xdotool search ARGS` finds, a
# line each; none, and success, when nothing matches (xdotool exits 1 and
# says nothing). Its search walks every window of the display and gives up
# with an X error when one goes away under it (a frame the window manager
# takes down, a closing menu); it is then asked again.
search_windows() {
  local attempt said
  for ((attempt = 1; attempt <= 20; attempt++)); do
    if said="$(xdotool search "$@" 2>&1)"; then
      grep -E '^[0-9]+$' <<<"$said" || true
      return 0
    fi
    [[ "$said" == *"X Error"* ]] || return 0
  done
  fail "xdotool search $* met an X error 20 times in a row: $said"
}

# The program's top-level window (mapped or not) of process PID; fails when
# there is none.
main_window_of() {
  local window
  window="$(search_windows --all --pid "$1" --name "^${WINDOW_TITLE}\$" | head -n 1)"
  [[ -n "$window" ]] && echo "$window"
}

map_state() { xwininfo -id "$1" | awk '/Map State:/ { print $3 }'; }
is_viewable() { [[ "$(map_state "$1")" == IsViewable ]]; }
is_unmapped() { [[ "$(map_state "$1")" == IsUnMapped ]]; }

# Content area of a window: "X Y W H", its absolute corner and size.
content_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 }
    END { print x, y, w, h }'
}

# Corner of the window's frame as the window manager draws it: "X Y". The
# frame is the window's ancestor that sits right on the root window.
frame_corner() {
  local w="$1" parent root
  root="$(xwininfo -root | awk '/Window id:/ { print $4; exit }')"
  while parent="$(xwininfo -tree -id "$w" | awk '/Parent window id:/ { print $4; exit }')" && [[ "$parent" != "$root" ]]; do
    w="$parent"
  done
  xwininfo -id "$w" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }'
}

main_window_shown() { [[ -n "$(search_windows --all --onlyvisible --pid "$1" --name "^${WINDOW_TITLE}\$")" ]]; }

# Waits until the program's main window exists and is shown; sets WINDOW.
wait_main_window_shown() {
  wait_for_alive "$1" 30 "the main window of $1 to appear" main_window_shown "$1"
  WINDOW="$(main_window_of "$1")" || fail "no main window for $1"
}

geometry_is() { [[ "$(content_geometry "$1")" == "$2" ]]; }
frame_is() { [[ "$(frame_corner "$1")" == "$2" ]]; }

state_file_is() { [[ -f "$STATE_FILE" && "$(cat "$STATE_FILE")" == "$1" ]]; }

# The program's tray icon: GTK names the embedded icon window after its
# tooltip. Only once it is shown: before the tray host has embedded it, the
# window is already there, unmapped at the screen's corner, and a click
# aimed at it lands on the desktop.
# Fails when none is shown.
tray_icon() {
  local icon
  icon="$(search_windows --onlyvisible --name 'stays available when closed' | head -n 1)"
  [[ -n "$icon" ]] && echo "$icon"
}

# A pop-up menu that is on screen, if any.
shown_popup_menu() {
  local w
  for w in $(xwininfo -root -children | awk '/^     0x/ { print $1 }'); do
    xwininfo -id "$w" | grep -q IsViewable || continue
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && { echo "$w"; return 0; }
  done
  return 1
}
no_popup_menu() { ! shown_popup_menu; }

# double_click: a left double click where the pointer is, its two presses
# in one batch (double_click.py), so that they make one double click however
# late the machine lets a driver run.
double_click() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/double_click.py"; }

# double_click_tray Y: a left double click at height Y of the icon. Pairs
# of clicks at heights far apart are not taken as one triple click.
double_click_tray() {
  local icon
  icon="$(tray_icon)" || fail "no tray icon"
  xdotool mousemove --sync --window "$icon" 8 "$1"
  double_click
}

# tray_choose N: right click on the tray icon opens its menu; then the N-th
# item ("Open Quorvale Chat" is 1, "Quit" is 2) is chosen with the keyboard.
tray_choose() {
  local icon keys=()
  wait_for 20 "the tray icon" tray_icon
  icon="$(tray_icon)" || fail "the tray icon went"
  wait_for 5 "no menu left open" no_popup_menu
  xdotool mousemove --window "$icon" 8 8 click 3
  wait_for 5 "the tray menu to open" shown_popup_menu
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}
tray_quit() { tray_choose 2; }

is_maximized() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
is_not_maximized() { ! is_maximized "$1"; }

# The window manager maximises or restores a window on a double click on
# its title bar.
double_click_title() {
  local fx fy
  read -r fx fy < <(frame_corner "$1")
  xdotool mousemove --sync $((fx + 300)) $((fy + 8))
  double_click
}
