#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVALE_RUN_BUILD:-$root/build/dev}"
port="${QUORVALE_RUN_PORT:-47443}"

usage="usage: scripts/run.sh [--help]

Installs what is missing, builds the program in build/dev and runs it
against the local fake chat server, with its seeded people and
conversations, on https://127.0.0.1:$port under a throwaway certificate
authority made in build/dev/pki. The server stops when the program ends;
if it cannot start (its port taken), nothing else starts.

  QUORVALE_BUILD_JOBS  parallel compile jobs (default: every core)
  QUORVALE_RUN_PORT    the server's port, built into the program (default 47443)
  QUORVALE_RUN_BUILD   the build folder (default build/dev)"
if (($#)); then
  case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; echo "$usage" >&2; exit 2 ;;
  esac
fi
if [[ ! "$port" =~ ^[0-9]{1,5}$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "run.sh: QUORVALE_RUN_PORT: \"$port\" is no port (1 to 65535)" >&2
  exit 2
fi
port=$((10#$port))

bash "$root/scripts/install-deps.sh" run
"$root/tests/tls/make-ca.sh" "$build/pki"

# The server starts first and must be listening before anything else runs:
# with its port held by another process, the program would talk to that one.
# It prints one line once it listens; its end of the pipe closes unread if it
# cannot, and its own error is on the terminal.
exec {listening}< <(exec node "$root/tests/server/server.mjs" --port "$port" \
  --cert "$build/pki/server.pem" --key "$build/pki/server-key.pem")
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
if ! read -r -u "$listening" _; then
  echo "run.sh: the fake chat server did not start on 127.0.0.1:$port (its error is above); the program is not started" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_TESTS=OFF \
  -DQUORVALE_CA_BUNDLE="$build/pki/ca.pem" \
  -DQUORVALE_SERVER_ORIGIN="https://127.0.0.1:$port" >/dev/null
cmake --build "$build" -j "${QUORVALE_BUILD_JOBS:-$(nproc)}" --target quorvale-chat

# The program always asks for WebKit's web-process sandbox; only where this
# machine cannot run it is it turned off for this run.
eval "$(bash "$root/scripts/webkit-sandbox.sh" --environment)"
"$build/shell/quorvale-chat"
