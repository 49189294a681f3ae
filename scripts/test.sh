#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every
# test. Native unit tests run plain and under ASan/UBSan; the Windows unit
# tests and the system tests run under Wine, inside a private network
# namespace so that the service's fixed port never meets another session's.
# Exits non-zero when any test fails.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
log_dir=$(mktemp -d "${TMPDIR:-/tmp}/zorvent-tests.XXXXXX")
status=0

step() { printf '\n== %s\n' "$*"; }

step "dependencies"
bash scripts/setup.sh || exit 1

for preset in native native-asan windows; do
  step "build: $preset"
  { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } || exit 1
done

for preset in native native-asan; do
  step "tests: $preset"
  ctest --preset "$preset" 2>&1 | tee "$log_dir/$preset.log" || status=1
done

step "tests: windows (under Wine)"
unshare -n bash scripts/test-under-wine.sh 2>&1 | tee "$log_dir/windows.log" || status=1

# One closing line over every suite, from ctest's own counts.
passed=0
failed=0
for log in "$log_dir"/*.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    echo "no ctest summary in $(basename "$log")"
    status=1
    continue
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
[ "$failed" -eq 0 ] || status=1
rm -rf "$log_dir"
echo
echo "$passed passed, $failed failed"
exit "$status"
