#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fake chat server with its seeded data for local use, on the port
# the program is built against by default, under a long-lived dev authority.
#   tests/server/dev-server.sh [--port N] [--ca-dir DIR] [server arguments...]
# Without --port it takes QUORVALE_SERVER_PORT, else QUORVALE_RUN_PORT, the
# port that scripts/run.sh builds into the program, else 47443.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
ca_dir=${QUORVALE_DEV_CA_DIR:-$repo/build/dev/pki}
port=${QUORVALE_SERVER_PORT:-${QUORVALE_RUN_PORT:-47443}}
args=()
while (($#)); do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --ca-dir) ca_dir="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

# The test authority's certificates last 30 days; make new ones before they
# lapse (the program then needs a rebuild against the new ca.pem).
if [[ -f "$ca_dir/server.pem" ]] && ! openssl x509 -checkend 86400 -noout -in "$ca_dir/server.pem" >/dev/null 2>&1; then
  echo "[dev-server] certificates in $ca_dir expire; making new ones (rebuild the program against the new ca.pem)" >&2
  rm -f "$ca_dir"/*.pem "$ca_dir"/*.srl
fi
bash "$repo/tests/tls/make-ca.sh" "$ca_dir"
echo "[dev-server] https://127.0.0.1:$port (authority: $ca_dir/ca.pem)" >&2
exec node "$here/server.mjs" --cert "$ca_dir/server.pem" --key "$ca_dir/server-key.pem" --port "$port" "${args[@]}"
