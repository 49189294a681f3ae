#!/usr/bin/env bash
# Runs the Windows build's ctest suite under Wine. Meant to run inside a
# private network namespace (scripts/test.sh starts it with `unshare -n`).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
ip link set lo up

# shellcheck source=wine-harness.sh
source scripts/wine-harness.sh
harness_init "$root"
harness_ensure_prefix || exit 1
harness_end_stale_session
# The keeper is the session's first Wine process: services.exe and friends
# inherit its stdio (/dev/null), not ctest's pipes.
harness_start_keeper build/windows/tests/system/wine_keeper.exe || exit 1
ctest --preset windows
