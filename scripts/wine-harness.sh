# shellcheck shell=bash
# Wine harness for running ZorventHelperService on Linux. Source it; it defines
# functions and sets nothing up until they are called.
#
# One Wine prefix is created once and reused (creating one takes ~11 s and
# ~700 MB): "$repo_root/.wine", or ZORVENT_WINEPREFIX when set.
#
# A session looks like this:
#   harness_init "$repo_root"          # environment, work directory, EXIT trap
#   harness_ensure_prefix              # wineboot, only the first time
#   harness_start_keeper keeper.exe    # must be the session's first Wine process
#   harness_install_service helper.exe
#   harness_start_service && harness_wait_for_port
#   ...
#   harness_stop_service
# The EXIT trap (harness_teardown) ends every Wine process of the prefix, also
# when the caller fails half-way.
#
# Every Wine process gets files or /dev/null as stdin/stdout/stderr: services.exe
# and friends inherit the stdio of the process that started them, and a pipe
# held that way (ctest, "$(...)") would never reach end-of-file.

HARNESS_WINE_DIR=/usr/lib/wine
HARNESS_WINE="$HARNESS_WINE_DIR/wine64"
HARNESS_WINESERVER="$HARNESS_WINE_DIR/wineserver"
HARNESS_SERVICE_NAME=ZorventHelperService
HARNESS_SERVICE_WINDOWS_DIR='C:\zorvent'
HARNESS_SERVICE_WINDOWS_PATH='C:\zorvent\zorvent-helper.exe'
HARNESS_HOST=127.0.0.1
HARNESS_PORT=47890
# Upper bound for one synchronous Wine command (sc, probes, console runs).
HARNESS_COMMAND_TIMEOUT=90

HARNESS_KEEPER_PID=
HARNESS_JOINED_SESSION=
HARNESS_WORK_DIR=
HARNESS_TORN_DOWN=

harness_log() {
  echo "harness: $*" >&2
}

# Sets the Wine environment, creates the work directory for logs and results
# and arms the teardown. ZORVENT_WINEPREFIX overrides the prefix.
harness_init() {
  local repo_root=$1
  export WINEPREFIX="${ZORVENT_WINEPREFIX:-$repo_root/.wine}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=C.UTF-8
  export WINEARCH=win64
  HARNESS_WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zorvent-harness.XXXXXX")
  HARNESS_TORN_DOWN=
  trap harness_teardown EXIT
  # Ctrl-C and kill go through the EXIT trap as well.
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# The prefix's drive C as a Linux directory.
harness_drive_c() {
  echo "$WINEPREFIX/drive_c"
}

# /some/linux/path -> Z:\some\linux\path (Wine maps Z: to /).
harness_windows_path() {
  local path
  path=$(realpath -m "$1")
  echo "Z:${path//\//\\}"
}

# Runs one Wine command to completion, bounded, with stdio on files under the
# work directory: $HARNESS_WORK_DIR/<label>.out and .err. Returns its exit code
# (124 when it had to be killed).
harness_wine_run() {
  local label=$1
  shift
  timeout -k 5 "$HARNESS_COMMAND_TIMEOUT" "$HARNESS_WINE" "$@" \
    </dev/null >"$HARNESS_WORK_DIR/$label.out" 2>"$HARNESS_WORK_DIR/$label.err"
}

harness_wineserver() {
  "$HARNESS_WINESERVER" "$@" </dev/null >/dev/null 2>&1
}

# Creates the prefix the first time; later calls only check it. The wineboot
# session is ended before returning so that the next session starts with the
# keeper as its first process.
harness_ensure_prefix() {
  if [ -f "$WINEPREFIX/system.reg" ]; then
    return 0
  fi
  harness_log "creating Wine prefix $WINEPREFIX (once, ~11 s)"
  mkdir -p "$WINEPREFIX"
  if ! harness_wine_run wineboot wineboot -i; then
    harness_log "wineboot failed; see $HARNESS_WORK_DIR/wineboot.err"
    return 1
  fi
  timeout 60 "$HARNESS_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ]
}

# Prints the pid of the running wineserver of this prefix, if there is one.
harness_server_pid() {
  local proc environment
  for proc in /proc/[0-9]*; do
    case $(cat "$proc/comm" 2>/dev/null) in
      wineserver*) ;;
      *) continue ;;
    esac
    # Read whole first: `tr | grep -q` fails under pipefail when grep quits early.
    environment=$(tr '\0' '\n' 2>/dev/null <"$proc/environ") || continue
    if grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environment"; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

# True when a session of this prefix is already up in this network namespace
# (a caller such as a test runner started it, keeper first): the sockets of
# its processes live here, so it can be used as it is.
harness_session_is_joinable() {
  local server
  server=$(harness_server_pid) || return 1
  [ "$(readlink "/proc/$server/ns/net" 2>/dev/null)" = "$(readlink /proc/self/ns/net)" ]
}

# Ends a wineserver of this prefix left by an earlier session, so that the new
# session's server is started here (inside the caller's network namespace,
# where the service's sockets then live).
harness_end_stale_session() {
  harness_wineserver -k || true
  timeout 15 "$HARNESS_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
}

# Starts the idle keeper program: Wine ends services.exe and every service as
# soon as no user process is left. It must be the first Wine process of the
# session, with stdio on /dev/null, because the services inherit its stdio.
harness_start_keeper() {
  local keeper_exe=$1
  if harness_session_is_joinable; then
    # Joined sessions are left running at teardown; only this keeper goes.
    HARNESS_JOINED_SESSION=1
  else
    harness_end_stale_session
  fi
  "$HARNESS_WINE" "$keeper_exe" </dev/null >/dev/null 2>&1 &
  HARNESS_KEEPER_PID=$!
  # Give wineserver, services.exe and the keeper a moment to come up; a dead
  # keeper at this point means the session cannot work.
  sleep 2
  if ! kill -0 "$HARNESS_KEEPER_PID" 2>/dev/null; then
    harness_log "the keeper $keeper_exe did not stay up"
    HARNESS_KEEPER_PID=
    return 1
  fi
}

# Copies the service program into the prefix and (re)creates the service
# entry. Right after a session starts `sc create` can fail once, so it is
# retried once.
harness_install_service() {
  local helper_exe=$1
  local target_dir
  target_dir="$(harness_drive_c)/zorvent"
  mkdir -p "$target_dir"
  cp -f "$helper_exe" "$target_dir/zorvent-helper.exe" || return 1
  harness_wine_run sc-delete sc delete "$HARNESS_SERVICE_NAME" || true
  if harness_wine_run sc-create sc create "$HARNESS_SERVICE_NAME" \
      binPath= "$HARNESS_SERVICE_WINDOWS_PATH" type= own; then
    return 0
  fi
  sleep 1
  harness_wine_run sc-create-retry sc create "$HARNESS_SERVICE_NAME" \
    binPath= "$HARNESS_SERVICE_WINDOWS_PATH" type= own
}

# Copies another file into the service's directory of the prefix; prints its
# Windows path.
harness_copy_into_prefix() {
  local file=$1
  local name
  name=$(basename "$file")
  cp -f "$file" "$(harness_drive_c)/zorvent/$name" || return 1
  echo "$HARNESS_SERVICE_WINDOWS_DIR\\$name"
}

harness_start_service() {
  harness_wine_run sc-start sc start "$HARNESS_SERVICE_NAME"
}

# True once something answers HTTP on the service port.
harness_port_answers() {
  curl -s -o /dev/null --max-time 2 "http://$HARNESS_HOST:$HARNESS_PORT/ping"
}

# Waits until the service answers on its port, at most $1 seconds (30). The
# service reports itself running before it binds, so `sc start` returning is
# not enough.
harness_wait_for_port() {
  local limit=${1:-30}
  local deadline=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if harness_port_answers; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# Waits until nothing answers on the service port any more, at most $1 s (15).
harness_wait_for_port_closed() {
  local limit=${1:-15}
  local deadline=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ! harness_port_answers; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# Sends Stop and waits until the port is released. Under Wine `sc stop` exits
# with 1 even when the stop worked (the process ends inside the handler, so
# ControlService sees the pipe break), and `sc query` keeps saying RUNNING: the
# port is what tells.
harness_stop_service() {
  harness_wine_run sc-stop sc stop "$HARNESS_SERVICE_NAME" || true
  harness_wait_for_port_closed 15
}

# Ends every Wine process of this prefix and the keeper, then waits (bounded)
# for the server to go. In a joined session only what this session started
# ends: a service still answering is stopped, and the keeper is killed; the
# owner of the session tears the rest down. Safe to call more than once.
harness_teardown() {
  if [ -n "$HARNESS_TORN_DOWN" ]; then
    return 0
  fi
  HARNESS_TORN_DOWN=1
  if [ -n "$HARNESS_JOINED_SESSION" ]; then
    if harness_port_answers; then
      harness_stop_service || true
    fi
  elif [ -n "${WINEPREFIX:-}" ]; then
    harness_wineserver -k || true
  fi
  if [ -n "$HARNESS_KEEPER_PID" ]; then
    kill "$HARNESS_KEEPER_PID" 2>/dev/null || true
    wait "$HARNESS_KEEPER_PID" 2>/dev/null || true
    HARNESS_KEEPER_PID=
  fi
  if [ -n "${WINEPREFIX:-}" ] && [ -z "$HARNESS_JOINED_SESSION" ]; then
    timeout 15 "$HARNESS_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$HARNESS_WORK_DIR" ] && [ -z "${HARNESS_KEEP_WORK:-}" ]; then
    rm -rf "$HARNESS_WORK_DIR"
  fi
}
