#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/server/dev-server.sh listens where scripts/run.sh built the program
# to look: on QUORVALE_RUN_PORT when no --port is given, and on --port when
# one is. The server is the real one; each case reads the line it prints
# once it listens and asks the port it names for a connection.
source "$(dirname "${BASH_SOURCE[0]}")/support.sh"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
run_port="$(free_port)"
given_port="$(free_port)"
export QUORVALE_DEV_CA_DIR="$scratch/pki"

# name|the port it must listen on|its arguments
for row in "run-port|$run_port|" \
           "port-argument|$given_port|--port $given_port"; do
  IFS='|' read -r case_name wanted arguments <<<"$row"
  read -ra args <<<"$arguments"
  exec {listening}< <(exec env -u QUORVALE_SERVER_PORT QUORVALE_RUN_PORT="$run_port" \
    bash "$source_root/tests/server/dev-server.sh" "${args[@]}" 2>"$scratch/$case_name.stderr")
  server=$!
  started+=("$server")
  if read -r -u "$listening" line; then
    [[ "$line" == *"\"port\":$wanted"[,}]* ]] || fail "it listens as $line, not on $wanted"
    (exec 3<>"/dev/tcp/127.0.0.1/$wanted") 2>/dev/null || fail "nothing answers on $wanted"
    expect_in "$scratch/$case_name.stderr" "[dev-server] https://127.0.0.1:$wanted "
  else
    fail "it did not start:"
    sed 's/^/    /' "$scratch/$case_name.stderr" >&2
  fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  exec {listening}<&-
done

report
