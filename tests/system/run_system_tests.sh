#!/usr/bin/env bash
# System tests of the service under Wine: the console run, the HTTP surface of
# the listener and routes, and the service-manager paths (interrogate, stop,
# port already taken).
#
#   run_system_tests.sh <windows build dir>
#
# Prints "ok - <name>" or "not ok - <name>: <why>" per case and ends with
# "N passed, N failed"; exits non-zero on any failure.
#
# The port is fixed, so the whole Wine session (wineserver included) and the
# clients run in a private network namespace: sessions on the same machine
# never collide on 127.0.0.1:47890. Without one, the script re-executes itself
# under `unshare -n`.
set -uo pipefail
export LC_ALL=C

# A namespace with no interface but loopback is a private one (the machine's
# own has its network devices); pid 1's namespace is not always readable.
in_private_network_namespace() {
  local interfaces
  interfaces=$(ip -o link show 2>/dev/null) || return 1
  [ -n "$interfaces" ] && ! grep -qv '^[0-9]*: lo:' <<<"$interfaces"
}

if ! in_private_network_namespace && [ -z "${ZORVENT_SYSTEM_TESTS_NETNS:-}" ]; then
  export ZORVENT_SYSTEM_TESTS_NETNS=1
  # shellcheck disable=SC2016 # expanded by the inner shell
  exec unshare -n -- bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
ip link set lo up 2>/dev/null || true

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$script_dir/../.." && pwd)
build_dir=$(realpath "${1:-$repo_root/build/windows}")

helper_exe="$build_dir/src/zorvent-helper.exe"
keeper_exe="$build_dir/tests/system/wine_keeper.exe"
probe_exe="$build_dir/tests/system/scm_probe.exe"
digest_inc="$build_dir/generated/expected_digest.inc"
base_url="http://127.0.0.1:47890"

# shellcheck source=SCRIPTDIR/../../scripts/wine-harness.sh
source "$repo_root/scripts/wine-harness.sh"

passed=0
failed=0
why=
service_up=
service_down_reason="the service was not started"
expected_digest=

# ---------------------------------------------------------------- reporting

# run_case <name> <function>: the function returns non-zero and sets $why on
# failure.
run_case() {
  local name=$1 case_function=$2
  why=
  if "$case_function"; then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "not ok - $name: ${why:-no reason given}"
    failed=$((failed + 1))
    HARNESS_KEEP_WORK=1
  fi
}

fail() {
  why=$*
  return 1
}

require_service() {
  [ -n "$service_up" ] || fail "$service_down_reason"
}

# ---------------------------------------------------------------- HTTP helpers

# http_request <label> [curl options...] <url>: writes the status code to
# <label>.status, the response head to <label>.head (CR removed) and the body
# to <label>.body in the work directory.
http_request() {
  local label=$1
  shift
  local file="$HARNESS_WORK_DIR/$label"
  curl -s --path-as-is --max-time 10 -D "$file.rawhead" -o "$file.body" \
    -w '%{http_code}' "$@" >"$file.status"
  tr -d '\r' <"$file.rawhead" >"$file.head"
}

status_of() { cat "$HARNESS_WORK_DIR/$1.status"; }
body_of() { cat "$HARNESS_WORK_DIR/$1.body"; }

# The value of a response header, by lower-case name (curl keeps the case the
# server sent; this system sends lower-case names).
header_of() {
  sed -n "s/^$2: //p" "$HARNESS_WORK_DIR/$1.head" | head -n 1
}

has_header() {
  grep -qi "^$2:" "$HARNESS_WORK_DIR/$1.head"
}

# Reads one HTTP/1 response head from file descriptor $1 into the globals
# head_status (status line) and head_lines (header lines), CR removed.
read_response_head() {
  local fd=$1 line
  head_status=
  head_lines=()
  IFS= read -r -t 5 -u "$fd" line || return 1
  head_status=${line%$'\r'}
  while IFS= read -r -t 5 -u "$fd" line; do
    line=${line%$'\r'}
    [ -z "$line" ] && return 0
    head_lines+=("$line")
  done
  return 1
}

imf_fixdate='^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT$'

# ---------------------------------------------------------------- cases

console_run() {
  local label=$1
  shift
  harness_wine_run "$label" "$helper_exe" "$@"
  echo $? >"$HARNESS_WORK_DIR/$label.rc"
}

check_console_run() {
  local label=$1 rc error_lines
  rc=$(cat "$HARNESS_WORK_DIR/$label.rc")
  [ "$rc" = 1 ] || fail "$label: exit code $rc, expected 1" || return 1
  error_lines=$(grep -a -c '^Error: ' "$HARNESS_WORK_DIR/$label.err")
  [ "$error_lines" = 1 ] ||
    fail "$label: $error_lines lines beginning \"Error: \" on stderr, expected 1" || return 1
  grep -a '^Error: ' "$HARNESS_WORK_DIR/$label.err" | grep -q 1063 ||
    fail "$label: the Error line does not name 1063: $(head -c 200 "$HARNESS_WORK_DIR/$label.err")"
}

# Both runs at once: each waits ~10 s for a service manager that never calls.
case_console_run() {
  local plain with_arguments
  console_run console-plain &
  plain=$!
  console_run console-with-arguments --console /install "extra argument" &
  with_arguments=$!
  # Not a bare `wait`: the keeper is a background job of this shell too.
  wait "$plain" "$with_arguments"
  check_console_run console-plain && check_console_run console-with-arguments
}

case_ping_routes() {
  require_service || return 1
  local target label
  for target in /ping /ping/ /ping/anything/more '/ping?x=1'; do
    label="ping-${target//[^a-z]/_}"
    http_request "$label" "$base_url$target"
    [ "$(status_of "$label")" = 200 ] || fail "GET $target: status $(status_of "$label")" || return 1
    [ "$(header_of "$label" content-type)" = "text/plain; charset=utf-8" ] ||
      fail "GET $target: content-type '$(header_of "$label" content-type)'" || return 1
    [ "$(body_of "$label")" = "$expected_digest" ] ||
      fail "GET $target: body '$(body_of "$label" | head -c 100)'" || return 1
  done
}

# The answer to a request no route accepts: 405, no Allow header and, unless
# the third argument is empty, the body "HTTP method not allowed".
expect_405() {
  local label=$1 what=$2 with_body=${3:-}
  [ "$(status_of "$label")" = 405 ] || fail "$what: status $(status_of "$label")" || return 1
  ! has_header "$label" allow || fail "$what: carries an Allow header" || return 1
  [ -z "$with_body" ] || [ "$(body_of "$label")" = "HTTP method not allowed" ] ||
    fail "$what: body '$(body_of "$label" | head -c 100)'" || return 1
}

case_unrouted_get_is_405() {
  require_service || return 1
  local target label
  for target in /PING /pingx //ping / /nothing-here; do
    label="get405-${target//[^a-zA-Z]/_}"
    http_request "$label" "$base_url$target"
    expect_405 "$label" "GET $target" with-body || return 1
  done
}

case_other_methods_are_405() {
  require_service || return 1
  local label
  local -a requests=(
    "post-ping|-X POST --data-binary @/dev/null $base_url/ping"
    "put-stop|-X PUT --data-binary @/dev/null $base_url/stop"
    "head-ping|--head $base_url/ping"
    "delete-logs|-X DELETE $base_url/logs"
    "options-star|-X OPTIONS --request-target * $base_url"
  )
  local entry options
  for entry in "${requests[@]}"; do
    label=${entry%%|*}
    options=${entry#*|}
    # Word splitting of the options is intended; "*" must stay literal.
    set -f
    # shellcheck disable=SC2086
    http_request "$label" $options
    set +f
    # A HEAD answer carries no body.
    if [ "$label" = head-ping ]; then
      expect_405 "$label" "$label" || return 1
    else
      expect_405 "$label" "$label" with-body || return 1
    fi
  done
}

case_raw_405_head_and_persistence() {
  require_service || return 1
  local body names
  exec 3<>/dev/tcp/127.0.0.1/47890 || fail "cannot connect" || return 1
  printf 'GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:47890\r\n\r\n' >&3
  if ! read_response_head 3; then
    exec 3>&-
    fail "no complete response head (status line '$head_status')"
    return 1
  fi
  IFS= read -r -N 23 -t 5 -u 3 body
  printf 'GET /ping HTTP/1.1\r\nHost: 127.0.0.1:47890\r\n\r\n' >&3
  local first_status=$head_status
  local -a first_headers=("${head_lines[@]}")
  read_response_head 3
  local second_status=$head_status
  exec 3>&-

  [ "$first_status" = "HTTP/1.1 405 Method Not Allowed" ] ||
    fail "status line '$first_status'" || return 1
  names=$(printf '%s\n' "${first_headers[@]}" | sed 's/:.*//' | paste -sd ' ')
  [ "$names" = "content-type content-length date" ] ||
    fail "header names in order: '$names'" || return 1
  [ "${first_headers[0]}" = "content-type: text/plain; charset=utf-8" ] ||
    fail "'${first_headers[0]}'" || return 1
  [ "${first_headers[1]}" = "content-length: 23" ] || fail "'${first_headers[1]}'" || return 1
  [[ "${first_headers[2]#date: }" =~ $imf_fixdate ]] ||
    fail "date is not an IMF-fixdate: '${first_headers[2]}'" || return 1
  [ "$body" = "HTTP method not allowed" ] || fail "body '$body'" || return 1
  [ "$second_status" = "HTTP/1.1 200 OK" ] ||
    fail "second request on the same connection: status line '$second_status'"
}

case_start_body_rejections() {
  require_service || return 1
  http_request start-html -X POST -H 'Content-Type: text/html' --data-binary '{}' "$base_url/start"
  [ "$(status_of start-html)" = 415 ] || fail "text/html: status $(status_of start-html)" || return 1
  [ "$(body_of start-html)" = "The request's content-type is not supported" ] ||
    fail "text/html: body '$(body_of start-html | head -c 100)'" || return 1

  http_request start-empty-object -X POST -H 'Content-Type: application/json' \
    --data-binary '{}' "$base_url/start"
  [ "$(status_of start-empty-object)" = 400 ] ||
    fail "{}: status $(status_of start-empty-object)" || return 1
  [[ "$(body_of start-empty-object)" == "Request body deserialize error: "* ]] ||
    fail "{}: body '$(body_of start-empty-object | head -c 100)'"
}

# An idle connection must not keep a second client waiting; afterwards the
# idle one is still served.
case_idle_client_does_not_block() {
  require_service || return 1
  exec 4<>/dev/tcp/127.0.0.1/47890 || fail "cannot open the idle connection" || return 1
  http_request concurrent-ping "$base_url/ping"
  local concurrent_status
  concurrent_status=$(status_of concurrent-ping)
  printf 'GET /ping HTTP/1.1\r\nHost: 127.0.0.1:47890\r\n\r\n' >&4
  read_response_head 4
  local idle_status=$head_status
  exec 4>&-
  [ "$concurrent_status" = 200 ] && [ "$(body_of concurrent-ping)" = "$expected_digest" ] ||
    fail "second client: status $concurrent_status, body '$(body_of concurrent-ping | head -c 100)'" ||
    return 1
  [ "$idle_status" = "HTTP/1.1 200 OK" ] ||
    fail "the idle connection, used afterwards: status line '$idle_status'"
}

case_http10_closes_after_body() {
  require_service || return 1
  local response="$HARNESS_WORK_DIR/http10.response" closed_rc
  exec 3<>/dev/tcp/127.0.0.1/47890 || fail "cannot connect" || return 1
  printf 'GET /ping HTTP/1.0\r\n\r\n' >&3
  # cat ends only when the server closes; timeout says it did not.
  timeout 5 cat <&3 >"$response"
  closed_rc=$?
  exec 3>&-
  local status_line body
  status_line=$(head -n 1 "$response" | tr -d '\r')
  body=$(sed '1,/^\r\{0,1\}$/d' "$response")
  [ "$status_line" = "HTTP/1.0 200 OK" ] || fail "status line '$status_line'" || return 1
  [ "$body" = "$expected_digest" ] || fail "body '$(head -c 100 <<<"$body")'" || return 1
  [ "$closed_rc" = 0 ] || fail "the connection stayed open after the body"
}

# scm_probe <command>: runs the probe; its key=value result lands in
# <command>.result in the work directory.
scm_probe() {
  local command=$1
  local result="$HARNESS_WORK_DIR/$command.result"
  : >"$result"
  harness_wine_run "probe-$command" "$probe_exe" "$command" "$(harness_windows_path "$result")"
}

# The probe writes its file in text mode, so lines end in CR LF.
probe_value() {
  tr -d '\r' <"$HARNESS_WORK_DIR/$1.result" | sed -n "s/^$2=//p" | head -n 1
}

probe_summary() {
  tr -d '\r' <"$HARNESS_WORK_DIR/$1.result" | paste -sd ' '
}

case_interrogate() {
  require_service || return 1
  scm_probe interrogate
  [ "$(probe_value interrogate control_ok)" = 1 ] ||
    fail "ControlService(INTERROGATE) failed: $(probe_summary interrogate)" || return 1
  [ "$(probe_value interrogate state_after)" = 4 ] ||
    fail "not RUNNING afterwards: $(probe_summary interrogate)" || return 1
  [ "$(probe_value interrogate alive)" = 1 ] &&
    [ "$(probe_value interrogate pid_after)" = "$(probe_value interrogate pid_before)" ] ||
    fail "the service process did not survive: $(probe_summary interrogate)" || return 1
  harness_port_answers || fail "the port stopped answering after the interrogate"
}

case_stop() {
  require_service || return 1
  scm_probe stop
  [ "$(probe_value stop wait)" = ended ] ||
    fail "the process did not end: $(probe_summary stop)" || return 1
  [ "$(probe_value stop exit_code)" = 0 ] ||
    fail "exit code $(probe_value stop exit_code_hex), expected 0" || return 1
  harness_wait_for_port_closed 10 || fail "the port still answers after the stop"
}

# The probe holds 127.0.0.1:47890 and starts the service: its listener cannot
# bind, so the process must end through the fail-fast. Only meaningful when the
# same service came up normally before: a service that crashes at every start
# would end the same way.
case_port_taken() {
  require_service || return 1
  harness_wait_for_port_closed 10 || fail "an earlier service still holds the port" || return 1
  scm_probe port-taken
  [ "$(probe_value port-taken bind_error)" = 0 ] ||
    fail "the probe could not take the port: $(probe_summary port-taken)" || return 1
  [ "$(probe_value port-taken start_ok)" = 1 ] ||
    fail "StartServiceW failed: $(probe_summary port-taken)" || return 1
  [ "$(probe_value port-taken wait)" = ended ] ||
    fail "the process did not end: $(probe_summary port-taken)" || return 1
  [ "$(probe_value port-taken exit_code_hex)" = 0xC0000409 ] ||
    fail "exit code $(probe_value port-taken exit_code_hex), expected the fail-fast 0xC0000409"
}

# ---------------------------------------------------------------- session

check_build() {
  local file missing=()
  for file in "$helper_exe" "$keeper_exe" "$probe_exe" "$digest_inc"; do
    [ -f "$file" ] || missing+=("$file")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "not ok - build: missing ${missing[*]}"
    echo "0 passed, 1 failed"
    exit 1
  fi
  expected_digest=$(tr -d '"\n\r ' <"$digest_inc")
}

bring_up_service() {
  harness_install_service "$helper_exe" || {
    harness_log "sc create failed: $(cat "$HARNESS_WORK_DIR"/sc-create*.out 2>/dev/null)"
    return 1
  }
  harness_start_service || harness_log "sc start exited with $?: $(cat "$HARNESS_WORK_DIR/sc-start.out")"
  if harness_wait_for_port 30; then
    service_up=1
  elif (exec 5<>/dev/tcp/127.0.0.1/47890) 2>/dev/null; then
    service_down_reason="127.0.0.1:47890 accepts TCP connections but no HTTP reply came within 30 s"
  else
    service_down_reason="nothing listens on 127.0.0.1:47890 30 s after sc start"
  fi
}

main() {
  check_build
  harness_init "$repo_root"
  harness_ensure_prefix || { echo "not ok - wine prefix: wineboot failed"; exit 1; }
  harness_start_keeper "$keeper_exe" || { echo "not ok - wine session: keeper did not start"; exit 1; }

  # Console runs first: while a service start is pending they could connect to
  # its control pipe.
  run_case "console run: Error line with 1063, exit code 1, arguments ignored" case_console_run

  bring_up_service
  run_case "GET /ping, /ping/, /ping/anything/more, /ping?x=1 answer the digest" case_ping_routes
  run_case "GET /PING, /pingx, //ping, /, /nothing-here are 405" case_unrouted_get_is_405
  run_case "POST /ping, PUT /stop, HEAD /ping, DELETE /logs, OPTIONS * are 405" case_other_methods_are_405
  run_case "HTTP/1.1 405: status line, header order, date, persistent connection" \
    case_raw_405_head_and_persistence
  run_case "POST /start body rejections: 415 for text/html, 400 for {}" case_start_body_rejections
  run_case "an idle connection does not block a second client" case_idle_client_does_not_block
  run_case "HTTP/1.0 GET /ping without keep-alive is closed after the body" case_http10_closes_after_body
  run_case "Interrogate answers and the service keeps running" case_interrogate
  run_case "Stop ends the service process with exit code 0" case_stop
  run_case "port already taken: the service process ends through the fail-fast" case_port_taken

  if [ "$failed" -gt 0 ]; then
    echo "# logs and results kept in $HARNESS_WORK_DIR"
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

main
