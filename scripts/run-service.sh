#!/usr/bin/env bash
# Builds the service and runs it under Wine on this machine until Ctrl-C, so
# that it can be tried with curl on http://127.0.0.1:47890 from any shell.
#
#   scripts/run-service.sh
#
# Uses the Wine prefix of the system tests ("$repo_root/.wine", or
# ZORVENT_WINEPREFIX). Starting a session ends any other session on the same
# prefix, so run the system tests with a different ZORVENT_WINEPREFIX while
# this is up.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$repo_root/build/windows"
cd "$repo_root"

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build "$build_dir" --target zorvent-helper zorvent-demo wine_keeper

# shellcheck source=SCRIPTDIR/wine-harness.sh
source "$repo_root/scripts/wine-harness.sh"
harness_init "$repo_root"

service_started=
# shellcheck disable=SC2317 # called from the EXIT trap
stop_and_tear_down() {
  if [ -n "$service_started" ]; then
    echo "run-service: stopping the service"
    harness_stop_service || echo "run-service: the port still answered after the stop"
  fi
  harness_teardown
}
trap stop_and_tear_down EXIT

# Not in a private network namespace: the port is the machine's own.
if harness_port_answers; then
  echo "run-service: something already answers on 127.0.0.1:47890; is the service running elsewhere?" >&2
  exit 1
fi

harness_ensure_prefix
harness_start_keeper "$build_dir/tests/system/wine_keeper.exe"
if ! harness_install_service "$build_dir/src/zorvent-helper.exe"; then
  echo "run-service: sc create failed: $(cat "$HARNESS_WORK_DIR"/sc-create*.out)" >&2
  exit 1
fi
demo_path=$(harness_copy_into_prefix "$build_dir/src/zorvent-demo.exe")

harness_start_service || true
service_started=1
if ! harness_wait_for_port 30; then
  echo "run-service: the service did not answer on 127.0.0.1:47890 within 30 s" >&2
  exit 1
fi

json_path=${demo_path//\\/\\\\}
cat <<EOF

ZorventHelperService is running in the Wine prefix $WINEPREFIX.
GET /ping answers: $(curl -s --max-time 5 http://127.0.0.1:47890/ping)

Try, from another shell:
  curl http://127.0.0.1:47890/ping
  curl -X POST -H 'Content-Type: application/json' \\
       -d '{"path": "$json_path", "arg": "hello"}' http://127.0.0.1:47890/start
  curl http://127.0.0.1:47890/logs
  curl -X POST http://127.0.0.1:47890/stop

Press Ctrl-C to stop the service and end the Wine session.
EOF

while kill -0 "$HARNESS_KEEPER_PID" 2>/dev/null; do
  sleep 1
done
echo "run-service: the Wine session ended by itself" >&2
exit 1
