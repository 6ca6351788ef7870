#!/usr/bin/env bash
# Start-up, memory and size figures of the release build, printed as `name value` lines.
#   bench/run.sh [runs]      (default 15 runs per start-up measure)
# Runs under its own Xvfb with a fresh profile, the same environment for our program and
# for the floor program.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}

scripts/setup.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=build/release

tmp=$(mktemp -d)
Xvfb :93 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
sleep 0.5
export DISPLAY=:93 NO_AT_BRIDGE=1 GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache

echo "# start-up: process start to the main window's first paint ($runs runs each)"
"$bin/bench_startup_measure" 2 "$bin/velquist" >/dev/null  # warm the page cache
ours=$("$bin/bench_startup_measure" "$runs" "$bin/velquist" | sed -n 's/^median_ms //p')
floor=$("$bin/bench_startup_measure" "$runs" "$bin/bench_startup_floor" | sed -n 's/^median_ms //p')
echo "startup_median_ms $ours"
echo "floor_median_ms $floor"
awk -v a="$ours" -v b="$floor" 'BEGIN { printf "startup_ratio %.2f\n", a / b }'

echo "# memory: PSS of the whole process tree with the main window open"
setsid "$bin/velquist" >/dev/null 2>&1 &
app=$!
sleep 6
pss=0
for pid in $(ps -o pid= -s "$app"); do
  kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
  pss=$((pss + ${kb:-0}))
done
kill -- -"$app" 2>/dev/null || true
echo "pss_total_kib $pss"

echo "# capture and encode of a 1920 x 1080 region (root filled with a plaid pattern)"
xsetroot -mod 7 5 -fg '#3a7bd5' -bg '#f4d03f' 2>/dev/null || true
"$bin/bench_capture" 21

echo "# checkup CSV: decode and parse of a 50 MB Shift_JIS export"
"$bin/bench_csv_decode" 50 5 | tail -n 8
echo "# checkup CSV: memory of the answer of a 200 MB export, streamed to the page"
"$bin/bench_csv_decode" stream 200

echo "# size"
strip -o "$tmp/velquist.stripped" "$bin/velquist"
echo "stripped_binary_bytes $(stat -c %s "$tmp/velquist.stripped")"
awk '$1 == "total" { print "embedded_stored_bytes " $2; print "embedded_plain_bytes " $3 }' \
  "$bin/generated/embedded_sizes.tsv"
