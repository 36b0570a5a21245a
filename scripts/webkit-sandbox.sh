#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Answers whether this machine can run WebKit's web-process sandbox: exit 0
# when it can; otherwise exit 1 with the reason on standard output.
#
#   webkit-sandbox.sh                 the answer alone
#   webkit-sandbox.sh --environment   shell commands for the test scripts to
#                                     eval: the sandbox stays on where it can
#                                     run, and is turned off (with the reason
#                                     on standard error) only where it cannot
#
# The program always asks WebKit for the sandbox: its web process, which
# parses what the server sends, then runs under bubblewrap in namespaces of
# its own (mount, network, process ids, host name) behind a seccomp filter,
# with its D-Bus traffic filtered by xdg-dbus-proxy. Some machines cannot
# make those namespaces: a container that withholds them from its root, or
# a kernel that refuses unprivileged user namespaces to a bubblewrap that is
# not setuid. There only the tests turn the sandbox off, through WebKit's own
# variable WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS; the program never does.
set -uo pipefail

why_not() {
  local tool out
  for tool in bwrap xdg-dbus-proxy; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; return 1; }
  done
  grep -q '^Seccomp:' /proc/self/status || { echo "the kernel has no seccomp filters"; return 1; }
  # The namespaces WebKit asks bubblewrap for, around a command that does nothing.
  if ! out="$(bwrap --die-with-parent --new-session --unshare-pid --unshare-net --unshare-uts --unshare-cgroup-try \
    --ro-bind / / --proc /proc --dev /dev -- true 2>&1)"; then
    echo "bubblewrap cannot make the sandbox's namespaces here: ${out:-no reason given}"
    return 1
  fi
}

case "${1:-}" in
  "") why_not ;;
  --environment)
    if reason="$(why_not)"; then
      echo "unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"
    else
      echo "WebKit's web-process sandbox is off for this run: $reason" >&2
      echo "export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"
    fi
    ;;
  *) echo "usage: webkit-sandbox.sh [--environment]" >&2; exit 2 ;;
esac
