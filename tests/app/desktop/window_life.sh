#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main window's life in the real program on a private X desktop:
#   window_life.sh SCENARIO PROGRAM
# SCENARIO is close-hides, reopens-in-place, maximised-comes-back, tray,
# killed-while-saving or no-tray-host (run without a tray host: this script
# starts its own).
set -euo pipefail
scenario="$1"
APP="$2"
WORK="$(mktemp -d /tmp/quorvale-window-life.XXXXXX)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"

pids=()
cleanup() {
  local status=$? pid log
  for pid in "${pids[@]}"; do stop_app "$pid"; done
  if ((status != 0)); then
    for log in "$WORK"/*.log; do [[ -s "$log" ]] && { echo "== $log" >&2; tail -n 20 "$log" >&2; }; done
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

close_hides() {
  start_app first
  local first="$APP_PID"
  pids+=("$first")
  wait_main_window_shown "$first"
  local window="$WINDOW"

  note "closing the window hides it; the program goes on"
  xdotool windowactivate --sync "$window"
  xdotool key alt+F4
  wait_for 10 "the closed window to be hidden" is_unmapped "$window"
  alive "$first" || fail "the program ended when its window was closed"
  wait_for 20 "the tray icon" tray_icon
  local icon
  icon="$(tray_icon)" || fail "the tray icon went"

  note "a second launch exits 0 and brings the first window back"
  start_app second
  wait_exit "$APP_PID" 30
  [[ "$EXIT_CODE" == 0 ]] || fail "the second launch exited with $EXIT_CODE"
  [[ ! -s "$WORK/second.log" ]] || fail "the second launch wrote: $(cat "$WORK/second.log")"
  wait_for 10 "the first window to come back" is_viewable "$window"
  alive "$first" || fail "the first instance ended"
  [[ "$(search_windows --name 'stays available when closed' | wc -l)" == 1 && "$(tray_icon)" == "$icon" ]] \
    || fail "the second launch left a tray icon of its own"

  note "a second launch also restores a minimised window"
  xdotool windowminimize --sync "$window"
  wait_for 10 "the window to be minimised" is_unmapped "$window"
  start_app third
  wait_exit "$APP_PID" 30
  [[ "$EXIT_CODE" == 0 ]] || fail "the third launch exited with $EXIT_CODE"
  wait_for 10 "the minimised window to come back" is_viewable "$window"
  [[ "$(main_window_of "$first")" == "$window" ]] || fail "a new main window was made"
}

# The placement the program should have saved for the window as it is now:
# the frame's corner and the content size.
expected_state_text() {
  local fx fy x y w h
  read -r fx fy < <(frame_corner "$1")
  read -r x y w h < <(content_geometry "$1")
  printf '{"h":%s,"maximized":false,"w":%s,"x":%s,"y":%s}' "$h" "$w" "$fx" "$fy"
}
state_file_matches_window() { state_file_is "$(expected_state_text "$1")"; }

quit_and_expect_zero() {
  tray_quit
  wait_exit "$1" 20
  [[ "$EXIT_CODE" == 0 ]] || fail "Quit exited with $EXIT_CODE"
}

reopens_in_place() {
  start_app run1
  pids+=("$APP_PID")
  wait_main_window_shown "$APP_PID"

  note "moving and resizing the window is saved once it rests"
  xdotool windowsize --sync "$WINDOW" 900 650
  xdotool windowmove --sync "$WINDOW" 230 170
  wait_for 10 "the new size" bash -c "source '$here/lib.sh'; content_geometry $WINDOW | grep -q ' 900 650\$'"
  wait_for 10 "the placement to be saved as the window is" state_file_matches_window "$WINDOW"
  local geometry saved
  geometry="$(content_geometry "$WINDOW")"
  saved="$(cat "$STATE_FILE")"
  note "saved $saved for content at $geometry"
  quit_and_expect_zero "$APP_PID"
  state_file_is "$saved" || fail "Quit changed the placement to $(cat "$STATE_FILE")"

  local run
  for run in 2 3 4; do
    note "restart $((run - 1)): same place, same size, same file"
    start_app "run$run"
    pids+=("$APP_PID")
    wait_main_window_shown "$APP_PID"
    wait_for 10 "the window at $geometry (it is at $(content_geometry "$WINDOW"))" geometry_is "$WINDOW" "$geometry"
    state_file_matches_window "$WINDOW" || fail "the window is not where the file says: $(cat "$STATE_FILE") vs $(expected_state_text "$WINDOW")"
    quit_and_expect_zero "$APP_PID"
    state_file_is "$saved" || fail "the placement drifted to $(cat "$STATE_FILE") after restart $((run - 1))"
  done
}

maximised_comes_back() {
  start_app crashing
  pids+=("$APP_PID")
  wait_main_window_shown "$APP_PID"
  local normal corner
  normal="$(content_geometry "$WINDOW")"
  corner="$(frame_corner "$WINDOW")"

  note "maximised, then minimised: saved as maximised with the normal rectangle"
  double_click_title "$WINDOW"
  wait_for 10 "the window to be maximised" is_maximized "$WINDOW"
  xdotool windowminimize --sync "$WINDOW"
  wait_for 10 "the window to be minimised" is_unmapped "$WINDOW"
  local w h x y
  read -r x y w h <<<"$normal"
  read -r x y <<<"$corner"
  local expected
  expected="$(printf '{"h":%s,"maximized":true,"w":%s,"x":%s,"y":%s}' "$h" "$w" "$x" "$y")"
  wait_for 10 "the placement $expected to be saved" state_file_is "$expected"

  note "a crash leaves the single-instance socket behind; the next start does not mind it"
  crash_app "$APP_PID"
  start_app after-crash
  pids+=("$APP_PID")
  wait_main_window_shown "$APP_PID"
  wait_for 10 "the window to come back maximised" is_maximized "$WINDOW"

  note "restoring it gives back the normal rectangle"
  double_click_title "$WINDOW"
  wait_for 10 "the window to be restored" is_not_maximized "$WINDOW"
  wait_for 10 "the window at $normal (it is at $(content_geometry "$WINDOW"))" geometry_is "$WINDOW" "$normal"
  quit_and_expect_zero "$APP_PID"
  state_file_is "${expected/true/false}" || fail "saved $(cat "$STATE_FILE") after restoring"
}

# The program killed (SIGKILL) at random moments around the save of a move,
# on a fixed seed. Each time the file is absent (nothing saved yet) or holds
# the placement before the move or after it, whole; and the next start puts
# the window where the file says, or at its defined size when there is none.
# The first kill aims before a save can be due, the second comes once the
# move is saved, the others anywhere around the save; the moments count
# from the move.
killed_while_saving() {
  RANDOM=20261216
  local saved="" round rounds=4
  [[ ! -e "$STATE_FILE" ]] || fail "a placement file before the first start"
  for ((round = 1; round <= rounds + 1; round++)); do
    start_app "kill$round"
    pids+=("$APP_PID")
    wait_main_window_shown "$APP_PID"
    if [[ -n "$saved" ]]; then
      wait_for 10 "the window where the file says ($saved, it is at $(expected_state_text "$WINDOW"))" state_file_matches_window "$WINDOW"
    else
      wait_for 10 "the window at its defined size (it is at $(content_geometry "$WINDOW"))" \
        bash -c "source '$here/lib.sh'; content_geometry $WINDOW | grep -q ' 1100 760\$'"
    fi
    ((round <= rounds)) || break

    local x=$((40 + RANDOM % 600)) y=$((40 + RANDOM % 250)) kill_at_ms moved moved_at
    case "$round" in
      1) kill_at_ms=$((RANDOM % 350)) ;;
      2) kill_at_ms=0 ;;
      *) kill_at_ms=$((300 + RANDOM % 900)) ;;
    esac
    moved_at=$(now_ns)
    xdotool windowmove --sync "$WINDOW" "$x" "$y"
    if ((round == 1)); then
      moved=""
    else
      wait_for 10 "the window to be moved" bash -c "source '$here/lib.sh'; frame_corner $WINDOW | grep -qx '$x $y'"
      moved="$(expected_state_text "$WINDOW")"
    fi
    if ((round == 2)); then
      wait_for 10 "the move to be saved" state_file_is "$moved"
      moved_at=$(now_ns)
      kill_at_ms=$((RANDOM % 300))
    fi
    local wait_ms=$((kill_at_ms - ($(now_ns) - moved_at) / 1000000))
    ((wait_ms <= 0)) || sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
    crash_app "$APP_PID"

    local now=""
    [[ -e "$STATE_FILE" ]] && now="$(cat "$STATE_FILE")"
    note "killed about ${kill_at_ms} ms after the move to $x $y: the file holds '${now}'"
    [[ -e "$STATE_FILE" || -z "$saved" ]] || fail "the kill lost the saved placement"
    # The first move's text is known only once the window manager has placed
    # the frame: for that kill, a new text must still name the moved corner.
    if [[ -z "$moved" && -n "$now" && "$now" != "$saved" ]]; then
      [[ "$now" =~ ^\{\"h\":760,\"maximized\":false,\"w\":1100,\"x\":$x,\"y\":$y\}$ ]] \
        || fail "after the kill the file holds '$now', neither '$saved' nor the move to $x $y"
    else
      [[ ! -e "$STATE_FILE" || "$now" == "$saved" || "$now" == "$moved" ]] \
        || fail "after the kill the file holds '$now', neither '$saved' nor '$moved'"
    fi
    saved="$now"
  done
  quit_and_expect_zero "$APP_PID"
}

tray() {
  start_app tray
  local pid="$APP_PID"
  pids+=("$pid")
  wait_main_window_shown "$pid"
  local window="$WINDOW"
  wait_for 20 "the tray icon" tray_icon

  note "the user moves the window, which the program never placed itself"
  xdotool windowmove --sync "$window" 230 170
  wait_for 10 "the window at 230 170" frame_is "$window" "230 170"

  note "a double click on the tray icon hides the focused window"
  xdotool windowactivate --sync "$window"
  double_click_tray 4
  wait_for 10 "the window to be hidden" is_unmapped "$window"

  note "and the next one shows it again, where the user left it"
  double_click_tray 24
  wait_for 10 "the window to be shown" is_viewable "$window"
  wait_for 10 "the window back at 230 170 (it is at $(frame_corner "$window"))" frame_is "$window" "230 170"

  note "and one more hides it again"
  xdotool windowactivate --sync "$window"
  double_click_tray 4
  wait_for 10 "the window to be hidden again" is_unmapped "$window"

  note "Open Quorvale Chat from the tray menu restores a minimised window"
  xdotool windowminimize --sync "$window"
  wait_for 10 "the window to be minimised" is_unmapped "$window"
  tray_choose 1
  wait_for 10 "the window to be restored" is_viewable "$window"

  note "Quit from the tray menu ends the program with 0"
  quit_and_expect_zero "$pid"
}


# A tray host that this script starts and ends itself; sets TRAYER_PID.
start_trayer() {
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true >>"$WORK/trayer.log" 2>&1 &
  TRAYER_PID=$!
  wait_for 10 "trayer to take the tray" sh -c "xprop -root -notype | grep -q '_NET_SYSTEM_TRAY_S0' || xwininfo -root -tree | grep -qi trayer"
}
stop_trayer() {
  kill "$TRAYER_PID" 2>/dev/null || true
  wait "$TRAYER_PID" 2>/dev/null || true
  TRAYER_PID=""
}
tray_icon_not_shown() { ! tray_icon >/dev/null; }

close_window() {
  xdotool windowactivate --sync "$1"
  xdotool key alt+F4
}

no_tray_host() {
  TRAYER_PID=""
  trap 'stop_trayer; cleanup' EXIT

  note "without a tray host, closing the window ends the program as Quit does"
  start_app alone
  pids+=("$APP_PID")
  wait_main_window_shown "$APP_PID"
  xdotool windowsize --sync "$WINDOW" 900 650
  wait_for 10 "the new size" bash -c "source '$here/lib.sh'; content_geometry $WINDOW | grep -q ' 900 650\$'"
  xdotool windowmove --sync "$WINDOW" 210 160
  wait_for 10 "the window to be moved" bash -c "source '$here/lib.sh'; frame_corner $WINDOW | grep -qx '210 160'"
  local expected
  expected="$(expected_state_text "$WINDOW")"
  # At once, while the move is still settling: the close writes it.
  close_window "$WINDOW"
  wait_exit "$APP_PID" 20
  [[ "$EXIT_CODE" == 0 ]] || fail "closing without a tray host exited with $EXIT_CODE"
  state_file_is "$expected" || fail "the placement was not written on close: $(cat "$STATE_FILE" 2>/dev/null) vs $expected"

  note "with a tray host, closing hides the window"
  start_trayer
  start_app hosted
  local pid="$APP_PID"
  pids+=("$pid")
  wait_main_window_shown "$pid"
  local window="$WINDOW"
  wait_for 20 "the tray icon to be shown" tray_icon
  close_window "$window"
  wait_for 10 "the closed window to be hidden" is_unmapped "$window"
  alive "$pid" || fail "the program ended although the tray shows its icon"

  note "the host goes away and comes back: closing hides again"
  stop_trayer
  wait_for 10 "the tray icon to go with its host" tray_icon_not_shown
  start_trayer
  wait_for 20 "the tray icon to be shown again" tray_icon
  start_app second
  wait_exit "$APP_PID" 30
  wait_for 10 "the window to come back" is_viewable "$window"
  close_window "$window"
  wait_for 10 "the closed window to be hidden again" is_unmapped "$window"
  alive "$pid" || fail "the program ended although the tray shows its icon again"

  note "the host goes away for good: closing ends the program with 0"
  stop_trayer
  wait_for 10 "the tray icon to go with its host" tray_icon_not_shown
  start_app third
  wait_exit "$APP_PID" 30
  wait_for 10 "the window to come back" is_viewable "$window"
  close_window "$window"
  wait_exit "$pid" 20
  [[ "$EXIT_CODE" == 0 ]] || fail "closing after the host went away exited with $EXIT_CODE"
}

case "$scenario" in
  close-hides) close_hides ;;
  reopens-in-place) reopens_in_place ;;
  maximised-comes-back) maximised_comes_back ;;
  tray) tray ;;
  killed-while-saving) killed_while_saving ;;
  no-tray-host) no_tray_host ;;
  *) fail "unknown scenario $scenario" ;;
esac
note "passed"
