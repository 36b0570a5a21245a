#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the program's memory is, process by process (bench/probe.mjs), on a
# private desktop.   bench/probe.sh BUILD_DIR [probe.mjs options]
# BUILD_DIR is a tree configured with a loopback QUORVALE_SERVER_ORIGIN and a
# CA bundle from tests/tls/make-ca.sh (as scripts/test.sh configures build/test).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: probe.sh BUILD_DIR [options]}" && pwd)"; shift
origin="$(sed -n 's/^QUORVALE_SERVER_ORIGIN:[A-Z]*=//p' "$build/CMakeCache.txt")"
bundle="$(sed -n 's/^QUORVALE_CA_BUNDLE:[A-Z]*=//p' "$build/CMakeCache.txt")"
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
exec "$root/tests/support/with-desktop.sh" --wm --keyring -- \
  node "$root/bench/probe.mjs" --program "$build/shell/quorvale-chat" --pki "$(dirname "$bundle")" --origin "$origin" "$@"
