#!/usr/bin/env bash
# Start-up, memory and size figures of the release build (the fetch figure: of the test build),
# printed as `name value` lines.
#   bench/run.sh [runs] [startup|frames]   (default 15 runs per start-up measure; `startup`: only
#                                   the start-up and front-end size lines; `frames`: only the
#                                   frames of the checkup load, the streamed drafts and the
#                                   template import, quiet and busy)
# Runs under its own Xvfb with a fresh profile, the same environment for our program and
# for the floor program.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
only=${2:-}

scripts/setup.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release -j3 >/dev/null
bin=build/release

tmp=$(mktemp -d)
# Everything the run starts is ended at exit: without a bus of our own, each start of a GTK
# program would autolaunch a session bus (and accessibility daemons on it) that outlives it.
# -noreset: the server stays up between clients, so no measure pays for a server reset.
Xvfb :93 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
mkdir -p "$tmp/runtime" && chmod 700 "$tmp/runtime"
bus_out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$tmp/runtime/bus")
bus_pid=$(sed -n 2p <<<"$bus_out")
cleanup() {
  kill "$bus_pid" "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# Processes this run left behind (the goal is none): counted after its own bus and display end.
# Every process the run starts inherits this mark, whoever starts it (the WebDriver benchmarks'
# drivers, programs and buses run with profiles and displays of their own).
export VQ_BENCH_RUN_MARK="$tmp"
report_leftovers() {
  cleanup
  trap - EXIT
  sleep 1
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS VQ_BENCH_RUN_MARK
  local left=0 env
  for env in /proc/[0-9]*/environ; do
    grep -qsa -- "VQ_BENCH_RUN_MARK=$tmp" "$env" && left=$((left + 1))
  done
  echo "leftover_processes $left"
}

# Printed beside each figure: the machine's load while it was measured (other work shares it).
load_average() { echo "load_average $(cut -d' ' -f1-3 /proc/loadavg)"; }

# The machine's idle and total CPU time so far (jiffies of every core): "idle total".
cpu_times() { awk '/^cpu / { t = 0; for (i = 2; i <= NF; i++) t += $i; print $5 + $6, t }' /proc/stat; }
# The share of CPU time the machine was idle since `cpu_times` printed "$1 $2".
idle_share_since() {
  cpu_times | awk -v i0="$1" -v t0="$2" '{ d = $2 - t0; printf "%.2f\n", (d > 0 ? ($1 - i0) / d : 1) }'
}
# Waits until a second passes with the machine at least 90 % idle (the busy half before, or other
# work on the machine, has let go), QUIET_SETTLE_MAX_S (30) at most; prints how long it waited
# and the last second's share.
QUIET_IDLE_SHARE=0.90
settle() {
  local waited=0 share
  while :; do
    read -r i0 t0 < <(cpu_times)
    sleep 1
    share=$(idle_share_since "$i0" "$t0")
    waited=$((waited + 1))
    awk -v s="$share" -v q="$QUIET_IDLE_SHARE" 'BEGIN { exit !(s >= q) }' && break
    [ "$waited" -ge "${QUIET_SETTLE_MAX_S:-30}" ] && break
  done
  echo "settle_s $waited"
  echo "settle_idle_share $share"
}

# A figure measured twice: quiet, and busy beside a CPU load on every core (a reading-room
# workstation runs its image viewer beside us). Each figure's name ends in its condition. The
# quiet half starts once the machine has settled, and prints the idle share it ran at.
both() {
  local condition load i0 t0
  for condition in quiet busy; do
    load=
    if [ "$condition" = busy ]; then
      stress-ng --cpu "$(nproc)" --quiet &
      load=$!
      sleep 2
    fi
    echo "# $condition"
    [ "$condition" = quiet ] && settle | sed "s/^\([a-z_]*\) /\1_$condition /"
    read -r i0 t0 < <(cpu_times)
    "$@" | sed -u "/^#/! s/^\([A-Za-z0-9_]*\) /\1_$condition /"
    echo "idle_share_$condition $(idle_share_since "$i0" "$t0")"
    load_average | sed "s/^load_average /load_average_$condition /"
    if [ -n "$load" ]; then
      kill "$load" 2>/dev/null || true
      wait "$load" 2>/dev/null || true
    fi
  done
}

# The front end's frames (test build, over WebDriver), each quiet and busy.
aggregation_figures() {
  echo "# checkup aggregation: a 50 MB Shift_JIS export loaded in the aggregation window to its member"
  echo "# list, beside the CSV read alone in the same window, and the longest frame meanwhile (test build)"
  both node bench/aggregation_load/main.mjs build/test/velquist 50 3
}
stream_figures() {
  echo "# streamed drafts from the stand-in in the chat and the editor: paint, frames and React commits in"
  echo "# the page beside the stand-in's send rate, the bare stream and the idle page (test build, over WebDriver)"
  echo "# a 20,000-character answer (10,000 tokens) at full speed, chat then editor"
  both node bench/stream_render/main.mjs build/test/velquist 10000 chat
  both node bench/stream_render/main.mjs build/test/velquist 10000 editor
  echo "# 2,000 tokens at full speed, chat then editor (the review panel in its own window)"
  both node bench/stream_render/main.mjs build/test/velquist 2000 chat
  both node bench/stream_render/main.mjs build/test/velquist 2000 editor
  echo "# paced at 100 tokens/s for 30 s, chat then editor (with 100 keystrokes in the findings meanwhile)"
  both node bench/stream_render/main.mjs build/test/velquist 3000 chat 100
  both node bench/stream_render/main.mjs build/test/velquist 3000 editor 100 100
}
template_figures() {
  echo "# template editor: a valid 624 KB template (60 sections of 60 items) imported through the page's"
  echo "# file chooser to its last section drawn, longest frame, web process memory; beside the same read on"
  echo "# the page's thread; quiet, then beside stress-ng on every core (test build, over WebDriver)"
  node bench/template_import/main.mjs build/test/velquist 5 quiet
  node bench/template_import/main.mjs build/test/velquist 5 busy
  load_average
}
test_build() {
  cmake --preset test >/dev/null
  cmake --build --preset test -j3 >/dev/null
}

sleep 0.5
export DISPLAY=:93 NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/runtime
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_out")

if [ "$only" = frames ]; then
  test_build
  aggregation_figures
  stream_figures
  template_figures
  report_leftovers
  exit 0
fi

echo "# start-up: process start to the main window's first paint (all of it its own pixels) and to"
echo "# its sign-in form drawn, $runs runs each, taking turns with the floor (a page with the same form)"
load_average
"$bin/bench_startup_measure" 2 "$bin/velquist" >/dev/null  # warm the page cache
ours=$("$bin/bench_startup_measure" "$runs" "$bin/velquist" "$bin/bench_startup_floor")
value() { sed -n "s/^$1 //p" <<<"$ours"; }
for name in median_ms min_ms max_ms; do echo "startup_$name $(value "$name")"; done
for name in median_ms min_ms max_ms; do echo "signin_form_$name $(value "form_$name")"; done
for name in median_ms min_ms max_ms; do echo "floor_$name $(value "floor_$name")"; done
for name in median_ms min_ms max_ms; do echo "floor_signin_form_$name $(value "floor_form_$name")"; done
awk -v a="$(value median_ms)" -v b="$(value floor_median_ms)" -v c="$(value form_median_ms)" -v f="$(value floor_form_median_ms)" \
  'BEGIN { printf "startup_ratio %.2f\nsignin_form_ratio %.2f\n", a / b, c / f }'
load_average

echo "# idle: the program's own process with the main window open and nothing happening, over 10 s"
echo "# after 6 s of settling: wake-ups (voluntary context switches of all its threads) and CPU,"
echo "# without a window manager and under openbox (key and button presses and the active window are"
echo "# followed as they come; nothing is polled)"
idle_figures() {
  setsid "$bin/velquist" >/dev/null 2>&1 &
  local app=$! s0 s1 c0 c1
  sleep 6
  switches() { cat /proc/"$app"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
  cpu() { awk '{ print $14 + $15 }' /proc/"$app"/stat; }
  s0=$(switches) c0=$(cpu)
  sleep 10
  s1=$(switches) c1=$(cpu)
  kill -- -"$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  echo "idle_wakeups_per_s_$1 $(((s1 - s0) / 10))"
  awk -v c=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" -v n="$1" 'BEGIN { printf "idle_cpu_percent_%s %.2f\n", n, c / hz / 10 * 100 }'
}
idle_figures no_wm
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1
idle_figures openbox
load_average
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true

echo "# front end: brotli bytes as embedded; what each window loads (the page, the entry with its"
echo "# style sheet, its own chunks; main+later: the main window's screens after sign-in), then all;"
echo "# the goals (cmake/web.cmake): the main window's sign-in path, every other window, the whole"
echo "# front end"
# The script fails a window over its goal; the figures are printed all the same, the windows
# over their goal named, and the verdict as a line of its own (1: every window within its goal).
within=1
# The goals as the build's own size test holds them (cmake/web.cmake), not a copy of them.
budget() { sed -n "s/^set($1 \([0-9]*\))$/\1/p" cmake/web.cmake; }
sizes=$(cmake "-DSIZES=$bin/generated/embedded_sizes.tsv" "-DWINDOWS=$bin/web-dist/.vite/windows.tsv" \
  "-DBUDGET=$(budget VQ_FRONT_END_BUDGET_BYTES)" "-DMAIN_BUDGET=$(budget VQ_MAIN_WINDOW_BUDGET_BYTES)" \
  "-DWINDOW_BUDGET=$(budget VQ_WINDOW_BUDGET_BYTES)" -P cmake/front_end_budget.cmake 2>&1) || within=0
sed -n 's/^-- window \([^:]*\): \([0-9]*\) bytes.*/front_end_window_brotli_bytes_\1 \2/p' <<<"$sizes"
awk -F '\t' '$1 == "total" { print "front_end_total_brotli_bytes " $2 }' "$bin/generated/embedded_sizes.tsv"
over=$(sed -n 's/^-- window \([^:]*\):.*OVER.*/\1/p' <<<"$sizes" | paste -sd, -)
echo "front_end_windows_over_goal ${over:-none}"
echo "front_end_windows_within_goals $within"

if [ "$only" = startup ]; then report_leftovers; exit 0; fi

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
load_average


echo "# checkup CSV: decode and parse of a 50 MB Shift_JIS export"
"$bin/bench_csv_decode" 50 5 | tail -n 9
echo "# checkup CSV: memory of the answer of a 200 MB export, streamed to the page"
"$bin/bench_csv_decode" stream 200
load_average

echo "# fetch bridge: memory with three unread 100 MB bodies (test build, over WebDriver)"
test_build
node bench/fetch_memory/main.mjs build/test/velquist
load_average
echo "# idle, signed in: a restored session on the chat screen, nothing touched, 60 s after 40 s of"
echo "# settling, no window manager: time on a CPU (schedstat, ns) and wake-ups of the program's own"
echo "# threads, then of its web processes (test build)"
node bench/idle/signed_in.mjs 40 60
load_average
echo "# screen capture of the whole 1920 x 1080 screen in the program, invoked in the main window's page"
echo "# to the image there, beside one bare GetImage of the same area; a CT viewer's screen and a flat"
echo "# one, with a compositor and without (test build, over WebDriver)"
both node bench/capture/program.mjs build/test/velquist 9
aggregation_figures
echo "# windows: PSS of the whole process tree, main window alone and with nine side panels (test build)"
node bench/panels_memory/main.mjs build/test/velquist
load_average
stream_figures
echo "# editor: 200 keystrokes in the main window's draft to the same text in the review panel,"
echo "# beside the bare event bus at the same pace (test build, over WebDriver)"
node bench/review_sync/main.mjs build/test/velquist 200
load_average

template_figures

echo "# size"
strip -o "$tmp/velquist.stripped" "$bin/velquist"
echo "stripped_binary_bytes $(stat -c %s "$tmp/velquist.stripped")"
awk '$1 == "total" { print "embedded_stored_bytes " $2; print "embedded_plain_bytes " $3 }' \
  "$bin/generated/embedded_sizes.tsv"

report_leftovers
