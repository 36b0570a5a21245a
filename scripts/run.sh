#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the program and runs it against the local
# fake chat server with its seeded people and conversations.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVALE_RUN_BUILD:-$root/build/dev}"
port=47443

bash "$root/scripts/install-deps.sh" run

"$root/tests/tls/make-ca.sh" "$build/pki"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_TESTS=OFF \
  -DQUORVALE_CA_BUNDLE="$build/pki/ca.pem" \
  -DQUORVALE_SERVER_ORIGIN="https://127.0.0.1:$port" >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvale-chat

node "$root/tests/server/server.mjs" --port "$port" \
  --cert "$build/pki/server.pem" --key "$build/pki/server-key.pem" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
# The program always asks for WebKit's web-process sandbox; only where this
# machine cannot run it is it turned off for this run.
eval "$(bash "$root/scripts/webkit-sandbox.sh" --environment)"
"$build/shell/quorvale-chat"
