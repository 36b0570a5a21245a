#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run.sh: its help and bad input start nothing; with the fake chat
# server's port taken it stops with the server's error and never starts the
# program; otherwise the program starts once the server listens, built with
# QUORVALE_BUILD_JOBS jobs. The build is a stand-in whose "program" records
# whether the server was listening when it started.
source "$(dirname "${BASH_SOURCE[0]}")/support.sh"

# A loopback port held by a listener of this test, or one just let go.
port_holder='
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
if sys.argv[1] == "hold":
    time.sleep(600)'
exec {held}< <(exec python3 -c "$port_holder" hold)
started+=("$!")
read -r -u "$held" held_port
free_port="$(python3 -c "$port_holder" free)"

# run_case NAME [VAR=value...] -- [run.sh args]: sets root, record, status.
run_case() {
  case_name="$1"
  shift
  root="$scratch/$case_name"
  record="$root/record"
  mkdir -p "$root/scripts" "$root/tests/tls"
  cp "$source_root/scripts/run.sh" "$root/scripts/"
  ln -s "$source_root/tests/tls/make-ca.sh" "$root/tests/tls/make-ca.sh"
  ln -s "$source_root/tests/server" "$root/tests/server"
  stand_in "$root/scripts/install-deps.sh" <<<'echo "install-deps $*" >>"$RECORD"'
  stand_in "$root/scripts/webkit-sandbox.sh" <<<'echo "unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"'
  stand_in "$root/bin/cmake" <<'STAND_IN'
echo "cmake $*" >>"$RECORD"
if [[ "$1" == --build ]]; then
  mkdir -p "$2/shell"
  cat >"$2/shell/quorvale-chat" <<'PROGRAM'
#!/usr/bin/env bash
if (exec 3<>"/dev/tcp/127.0.0.1/$QUORVALE_RUN_PORT") 2>/dev/null; then
  echo "program started, server listening" >>"$RECORD"
else
  echo "program started, no server" >>"$RECORD"
fi
PROGRAM
  chmod +x "$2/shell/quorvale-chat"
fi
STAND_IN
  : >"$record"
  local vars=()
  while (($#)) && [[ "$1" != -- ]]; do vars+=("$1"); shift; done
  shift
  status=0
  env PATH="$root/bin:$PATH" RECORD="$record" QUORVALE_RUN_BUILD="$root/build" "${vars[@]}" \
    bash "$root/scripts/run.sh" "$@" >"$root/stdout" 2>"$root/stderr" </dev/null || status=$?
}

# Asked for help or given what it cannot take, it says so and starts nothing.
# The help names the server's address with the port in effect.
for row in "help|0|stdout|usage: scripts/run.sh|--help|$free_port" \
           "short-help|0|stdout|QUORVALE_RUN_PORT|-h|$free_port" \
           "help-port|0|stdout|on https://127.0.0.1:$free_port under|--help|$free_port" \
           "help-default-port|0|stdout|on https://127.0.0.1:47443 under|--help|" \
           "unknown-argument|2|stderr|run.sh: unknown argument --port|--port|$free_port" \
           "bad-port|2|stderr|QUORVALE_RUN_PORT: \"443x\" is no port||443x"; do
  IFS='|' read -r name wanted stream text arg port <<<"$row"
  if [[ -z "$arg" ]]; then
    run_case "$name" QUORVALE_RUN_PORT="$port" --
  else
    run_case "$name" QUORVALE_RUN_PORT="$port" -- "$arg"
  fi
  expect_status "$wanted" "$status"
  expect_in "$root/$stream" "$text"
  [[ ! -s "$record" ]] || { fail "it ran something:"; sed 's/^/    /' "$record" >&2; }
  [[ ! -e "$root/build" ]] || fail "it made the build folder"
done

# The port is taken: the server's own error, then run.sh's, and no program.
run_case port-taken QUORVALE_RUN_PORT="$held_port" QUORVALE_BUILD_JOBS=2 --
expect_status 1 "$status"
expect_in "$root/stderr" "address already in use"
expect_in "$root/stderr" "run.sh: the fake chat server did not start on 127.0.0.1:$held_port"
expect_not_in "$record" "program started"

# The port is free: the program starts with the server listening, built
# with the jobs asked for.
run_case port-free QUORVALE_RUN_PORT="$free_port" QUORVALE_BUILD_JOBS=2 --
expect_status 0 "$status"
expect_in "$record" "cmake --build $root/build -j 2 --target quorvale-chat"
expect_in "$record" "-DQUORVALE_SERVER_ORIGIN=https://127.0.0.1:$free_port"
expect_in "$record" "program started, server listening"

report
