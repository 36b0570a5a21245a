#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one list of system packages that building, running and testing need.
# Sourced by install-deps.sh; keep it the only place packages are named.
BUILD_PACKAGES=(
  build-essential cmake pkg-config ninja-build git
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libnotify-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev libicu-dev libpng-dev brotli nlohmann-json3-dev libasio-dev
  libbenchmark-dev ca-certificates openssl
)
# What the program needs on the desktop at run time besides WebKitGTK's own
# libraries: the browser opener for the sign-in; a colour emoji font, without
# which the reactions and every emoji in a message draw blank; bubblewrap and
# xdg-dbus-proxy, which make WebKit's web-process sandbox.
RUN_PACKAGES=(
  xdg-utils fonts-noto-color-emoji bubblewrap xdg-dbus-proxy
)
# Node.js may come from elsewhere than Debian (with its own npm); only install
# Debian's when no node command exists at all.
NODE_PACKAGES=(nodejs npm)
TEST_PACKAGES=(
  xvfb xauth x11-utils xdotool python3-xlib openbox trayer
  dbus dbus-x11 gnome-keyring gcr libsecret-tools notification-daemon libnotify-bin python3-dbusmock
  chromium fonts-dejavu-core procps psmisc
  clang-19 libclang-rt-19-dev llvm
  desktop-file-utils appstream
)
