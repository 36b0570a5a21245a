#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# with-desktop.sh runs its command on the display its own X server took:
# however the server's number reaches it, and after a server that ended
# without one. And when it ends, it leaves that number whole to the X server
# that takes it next. The X servers there are stand-ins; the session bus is
# the real one. Its keyboard types each key once, however long it is held.
set -euo pipefail
with_desktop="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/with-desktop.sh"
scratch="$(mktemp -d /tmp/quorvale-with-desktop-test.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# The stand-in writes the number in $FAKE_PARTS ("4 2" writes "4", then
# "2" and the newline a while later), after ending without one on its first
# $FAKE_FAILS starts. It stays until it is ended, as a server does.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/Xvfb" <<'STAND_IN'
#!/usr/bin/env bash
set -euo pipefail
fd=""
while (($#)); do [[ "$1" == -displayfd ]] && fd="$2"; shift; done
starts=$(( $(cat "$FAKE_STARTS" 2>/dev/null || echo 0) + 1 ))
echo "$starts" >"$FAKE_STARTS"
((starts > ${FAKE_FAILS:-0})) || exit 1
read -ra parts <<<"$FAKE_PARTS"
last=$(( ${#parts[@]} - 1 ))
for i in "${!parts[@]}"; do
  if ((i < last)); then
    printf '%s' "${parts[i]}" >&"$fd"
    # Longer than the tick with-desktop.sh reads in, so it meets the part.
    sleep 0.3
  else
    printf '%s\n' "${parts[i]}" >&"$fd"
  fi
done
exec sleep infinity
STAND_IN
chmod +x "$scratch/bin/Xvfb"

# case NAME PARTS FAILS WANTED: the command sees DISPLAY=WANTED.
case_() {
  local name="$1" parts="$2" fails="$3" wanted="$4" got status=0
  got="$(FAKE_PARTS="$parts" FAKE_FAILS="$fails" FAKE_STARTS="$scratch/starts.$name" PATH="$scratch/bin:$PATH" \
    bash "$with_desktop" -- sh -c 'echo "$DISPLAY"' 2>"$scratch/$name.err")" || status=$?
  if ((status != 0)) || [[ "$got" != "$wanted" ]]; then
    echo "FAIL [$name]: DISPLAY \"$got\" (exit $status), expected \"$wanted\"" >&2
    sed 's/^/    /' "$scratch/$name.err" >&2
    failures=$((failures + 1))
  fi
}

case_ whole "17" 0 ":17"
# What a busy machine does to a read: it stops between the digits.
case_ in-parts "4 2" 0 ":42"
case_ in-three-parts "1 0 3" 0 ":103"
case_ after-a-server-that-ended "5" 2 ":5"
case_ in-parts-after-a-server-that-ended "2 6" 1 ":26"

# Two X servers' sockets on one number, as Xvfb makes and ends them:
#   first FD STATE  takes a free number, and ends when asked to as Xvfb
#     does: it closes its abstract socket, then its socket file, which it
#     unlinks by name. It waits between the two until the next server has
#     bound the number, so that the order shows.
#   next STATE  starts on the first one's number as Xvfb does: the abstract
#     socket, then a fresh socket file in place of any left there. It holds
#     them until its standard input closes.
cat >"$scratch/x-servers.py" <<'STAND_IN'
import os, select, signal, socket, sys, time
role, state = sys.argv[1], sys.argv[-1]
os.makedirs("/tmp/.X11-unix", exist_ok=True)
abstract = socket.socket(socket.AF_UNIX)
if role == "next":
    number = open(f"{state}/number").read()
    abstract.bind(f"\0/tmp/.X11-unix/X{number}")
else:
    # A number far above the ones Xvfb takes for itself (the lowest free),
    # and one that no other server holds.
    number = 50000 + os.getpid() % 9000
    while True:
        try:
            abstract.bind(f"\0/tmp/.X11-unix/X{number}")
            break
        except OSError:
            number += 1
    open(f"{state}/number", "w").write(str(number))
path = f"/tmp/.X11-unix/X{number}"
abstract.listen()
try:
    os.unlink(path)
except FileNotFoundError:
    pass
named = socket.socket(socket.AF_UNIX)
named.bind(path)
named.listen()

def unlink_file():
    named.close()
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass

if role == "next":
    open(f"{state}/next-bound", "w").close()
    sys.stdin.read()
    unlink_file()
    sys.exit(0)

def end(*_):
    abstract.close()
    open(f"{state}/abstract-closed", "w").close()
    deadline = time.monotonic() + 10
    while not os.path.exists(f"{state}/next-bound") and time.monotonic() < deadline:
        time.sleep(0.02)
    unlink_file()
    sys.exit(0)

signal.signal(signal.SIGTERM, end)
open(f"{state}/pid", "w").write(str(os.getpid()))
os.write(int(sys.argv[2]), f"{number}\n".encode())
# It speaks no X: a client that connects (the session bus's launcher looks
# for the display) is let go at once.
while True:
    ready, _, _ = select.select([abstract, named], [], [])
    for listener in ready:
        listener.accept()[0].close()
STAND_IN

state="$scratch/teardown"
mkdir -p "$state" "$scratch/bin-teardown"
cat >"$scratch/bin-teardown/Xvfb" <<STAND_IN
#!/usr/bin/env bash
fd=""
while ((\$#)); do [[ "\$1" == -displayfd ]] && fd="\$2"; shift; done
exec /usr/bin/python3 "$scratch/x-servers.py" first "\$fd" "$state"
STAND_IN
chmod +x "$scratch/bin-teardown/Xvfb"
status=0
PATH="$scratch/bin-teardown:$PATH" bash "$with_desktop" -- true 2>"$scratch/teardown.err" &
desktop=$!
# Once the first server has let its number go (or is gone), the next takes it.
until [[ -e "$state/abstract-closed" ]] || { [[ -e "$state/pid" ]] && ! kill -0 "$(cat "$state/pid")" 2>/dev/null; }; do
  kill -0 "$desktop" 2>/dev/null || break
  sleep 0.02
done
number="$(cat "$state/number" 2>/dev/null || true)"
exec {hold}> >(/usr/bin/python3 "$scratch/x-servers.py" next "$state")
wait "$desktop" || status=$?
for _ in $(seq 1 500); do [[ -e "$state/next-bound" ]] && break; sleep 0.02; done
if [[ ! -e "$state/next-bound" ]]; then
  echo "FAIL [teardown]: the next server could not take number $number" >&2; failures=$((failures + 1))
elif ((status != 0)); then
  echo "FAIL [teardown]: with-desktop exit $status" >&2; sed 's/^/    /' "$scratch/teardown.err" >&2; failures=$((failures + 1))
elif ! /usr/bin/python3 -c "import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])" "/tmp/.X11-unix/X$number" 2>/dev/null; then
  echo "FAIL [teardown]: the next server's socket file /tmp/.X11-unix/X$number is gone" >&2; failures=$((failures + 1))
fi
exec {hold}>&-

# A key held down is one press: the desktop's X server repeats no key. A
# test's typist that a busy machine stalls between a key's press and its
# release types that key once, not twice. This case runs the real X server;
# the key is held past a default server's repeat delay (660 ms), which
# gives ten presses.
cat >"$scratch/held-key.py" <<'HELD_KEY'
import time
from Xlib import X, XK, display
from Xlib.ext import xtest
typed_into = display.Display()
screen = typed_into.screen()
window = screen.root.create_window(0, 0, 100, 100, 0, screen.root_depth,
                                   event_mask=X.KeyPressMask | X.StructureNotifyMask)
window.map()
while typed_into.next_event().type != X.MapNotify:
    pass
window.set_input_focus(X.RevertToParent, X.CurrentTime)
typed_into.sync()
typist = display.Display()
key = typist.keysym_to_keycode(XK.string_to_keysym("a"))
xtest.fake_input(typist, X.KeyPress, key)
typist.sync()
time.sleep(1)  # the stall: how long the key is held is what is tested
xtest.fake_input(typist, X.KeyRelease, key)
typist.sync()
typed_into.sync()
presses = 0
while typed_into.pending_events():
    presses += typed_into.next_event().type == X.KeyPress
print(presses)
HELD_KEY
status=0
presses="$(bash "$with_desktop" -- /usr/bin/python3 "$scratch/held-key.py" 2>"$scratch/held-key.err")" || status=$?
if ((status != 0)) || [[ "$presses" != 1 ]]; then
  echo "FAIL [held-key]: a key held for a second gave \"$presses\" presses (exit $status), expected 1" >&2
  sed 's/^/    /' "$scratch/held-key.err" >&2; failures=$((failures + 1))
fi

((failures == 0)) || { echo "$failures case(s) failed" >&2; exit 1; }
echo "passed"
