#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A left double click where the pointer is, sent to the X server as one
# batch: its two presses then carry the same server time. xdotool sends
# each press by itself, and on a busy machine it can wake for the second one
# later than the desktop's double-click time, so the two are seen as two
# single clicks.
from Xlib import X, display
from Xlib.ext import xtest

screen = display.Display()
for _ in range(2):
    xtest.fake_input(screen, X.ButtonPress, 1)
    xtest.fake_input(screen, X.ButtonRelease, 1)
# The requests wait in the client's buffer until here, and go in one write.
screen.sync()
