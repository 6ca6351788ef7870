#!/usr/bin/env bash
# Runs every fuzz target of the sanitize build (build/sanitize/fuzz) side by side for about
# SECONDS in all (default 60), each from its corpus in fuzz/corpus/<target>/ (what it finds new is
# kept under build/sanitize/fuzz-corpus/, never in the repository). A crash leaves its input in
# build/sanitize/fuzz-crashes/ and fails the run: make it a fixture of the reader's unit tests.
# Usage: scripts/fuzz.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
total=${1:-60}
bin=build/sanitize/fuzz
targets=()
for f in "$bin"/*_fuzz; do [[ -x $f ]] && targets+=("$(basename "$f")"); done
if ((${#targets[@]} == 0)); then
  echo "[fuzz] no fuzz targets in $bin: build them with cmake --build --preset sanitize" >&2
  exit 1
fi
jobs=$(nproc)
((jobs > ${#targets[@]})) && jobs=${#targets[@]}
# The targets run in rounds of `jobs`, so each gets its share of the whole time.
rounds=$(((${#targets[@]} + jobs - 1) / jobs))
each=$((total / rounds))
((each < 5)) && each=5
mkdir -p build/sanitize/fuzz-crashes build/sanitize/fuzz-logs
echo "[fuzz] ${#targets[@]} targets, $jobs at a time, $each s each"

run_one() {
  local t=$1 work=build/sanitize/fuzz-corpus/$1
  mkdir -p "$work"
  # Inputs slower than 10 s or larger than 64 KiB are not what the readers get; leaks count.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin/$t" -max_total_time="$each" -timeout=10 -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/sanitize/fuzz-crashes/$t-" "$work" "fuzz/corpus/$t" \
    >"build/sanitize/fuzz-logs/$t.log" 2>&1
  local rc=$?
  if ((rc == 0)); then
    echo "[fuzz] $t: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/sanitize/fuzz-logs/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "[fuzz] $t: FAILED (exit $rc); its input: $(ls -t build/sanitize/fuzz-crashes/"$t"-* 2>/dev/null | head -n1)"
    grep -m1 -A30 -E '^==[0-9]+==ERROR|runtime error|deadly signal' "build/sanitize/fuzz-logs/$t.log" | head -n40
  fi
  return $rc
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
