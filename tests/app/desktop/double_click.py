#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A left double click where the pointer is, sent to the X server as one
# batch: its two presses then carry the same server time. xdotool sends
# each press by itself, and on a busy machine it can wake for the second one
# later than the desktop's double-click time, so the two are seen as two
# single clicks.
from Xlib import X, display
from Xlib.ext import xtest

# The server is held for the batch. A window manager's click-to-focus grab
# (openbox's on the tray host) freezes the pointer at the first press until
# it replays that press. If the server turned to the window manager between
# these requests, as a busy one can, the replay came in the middle, and the
# X server then lost the release and press it had held back: the program saw
# one single click. Held, the whole batch is in before the replay.
screen = display.Display()
screen.grab_server()
for _ in range(2):
    xtest.fake_input(screen, X.ButtonPress, 1)
    xtest.fake_input(screen, X.ButtonRelease, 1)
screen.ungrab_server()
# The requests wait in the client's buffer until here, and go in one write.
screen.sync()
