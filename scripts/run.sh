#!/usr/bin/env bash
# Builds the development build and starts it. By default it also starts the local stand-in of
# the Velquist service and gives the program a fresh profile whose apiBaseUrl points at it.
#   scripts/run.sh                     stand-in service, fresh profile
#   scripts/run.sh --api URL           a real service at URL instead (fresh profile)
#   scripts/run.sh --keep-profile      keep build/run-profile from the last run
#   scripts/run.sh --help              the options
# Without a DISPLAY it starts Xvfb on the first free display and prints it, so the program still
# runs (screenshot with `DISPLAY=:N import -window root shot.png`).
# For the end-to-end test of this script: VQ_RUN_BINARY=path starts that build of the program
# instead of building the development one, VQ_RUN_PROFILE=folder keeps the profile there.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Usage: scripts/run.sh [--api URL] [--keep-profile] [--help]

Builds the development build and starts Velquist.
  (no option)       start the local service stand-in and a fresh profile pointed at it
  --api URL         use the Velquist service at URL instead of the stand-in (fresh profile)
  --keep-profile    keep build/run-profile from the last run
  --help            print this and exit

The profile does not check for updates unless VQ_UPDATER_ENDPOINT names an update endpoint
(it is then built into the program). Without a DISPLAY, Xvfb is started on the first free
display, which is printed. Every process the script starts (stand-in, Xvfb, the program's
session and accessibility buses) ends when the program quits; what the buses say goes to
dbus.log in the profile.
USAGE
}

api="" keep=0
while (($#)); do
  case $1 in
    --api) [[ $# -ge 2 ]] || { echo "--api needs a URL" >&2; exit 2; }; api=$2; shift 2 ;;
    --keep-profile) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option $1 (see scripts/run.sh --help)" >&2; exit 2 ;;
  esac
done

binary=${VQ_RUN_BINARY:-}
if [[ -z "$binary" ]]; then
  # Only what a run needs: the test layers' packages and the Windows cross libraries take minutes
  # a newcomer's first run does not need.
  if [[ -n "${DISPLAY:-}" ]]; then scripts/setup.sh --build-only; else scripts/setup.sh --run; fi
  update_endpoint=()
  [[ -n "${VQ_UPDATER_ENDPOINT:-}" ]] && update_endpoint=(-DVQ_UPDATER_ENDPOINT="$VQ_UPDATER_ENDPOINT")
  cmake --preset dev "${update_endpoint[@]}" >/dev/null
  cmake --build --preset dev --target velquist
  binary=build/dev/velquist
fi

# Every process started from here on carries this mark, also those started for the program by
# others (its session bus starts the accessibility bus, which starts its registry, and these
# leave their parents): what still carries it once the program has quit is ended.
export VQ_RUN_MARK="run.sh-$$-$(date +%s%N)"
marked() {
  # One grep over every process's environment: a grep for each process of a busy machine held the
  # terminal for many seconds after the program quit. The list is taken before grep starts, so
  # grep's own process is not in it.
  local envs=(/proc/[0-9]*/environ) found env pid
  found=$(grep -lsaxzF -- "VQ_RUN_MARK=$VQ_RUN_MARK" "${envs[@]}") || true
  for env in $found; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    echo "$pid"
  done
  return 0
}
pids=()
cleanup() {
  local left
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  left=$(marked)
  [[ -z "$left" ]] && return 0
  kill $left 2>/dev/null || true
  for _ in $(seq 20); do
    left=$(marked)
    [[ -z "$left" ]] && return 0
    sleep 0.1
  done
  kill -KILL $left 2>/dev/null || true
}
trap cleanup EXIT INT TERM

profile=${VQ_RUN_PROFILE:-$PWD/build/run-profile}
((keep)) || rm -rf "$profile"
mkdir -p "$profile/config/jp.ordwell.velquist" "$profile/data" "$profile/cache"

if [[ -z "$api" ]]; then
  log="$profile/standin.log"
  node service-standin/server.mjs --port 0 >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    api=$(sed -n 's/^LISTENING //p' "$log" | head -n 1)
    [[ -n "$api" ]] && break
    sleep 0.1
  done
  [[ -n "$api" ]] || { echo "the service stand-in did not start:" >&2; cat "$log" >&2; exit 1; }
  echo "[run] service stand-in at $api (demo account: see service-standin/README.md)"
fi

settings="$profile/config/jp.ordwell.velquist/settings.json"
node -e '
  const fs = require("fs"), [file, api, checkUpdates] = process.argv.slice(1);
  let s = {};
  try { s = JSON.parse(fs.readFileSync(file, "utf8")); } catch {}
  s.apiBaseUrl = api;
  // No update endpoint of our own: a check would only look up a name that does not exist.
  if (!checkUpdates) s.autoUpdate = false;
  fs.writeFileSync(file, JSON.stringify(s, null, 2));
' "$settings" "$api" "${VQ_UPDATER_ENDPOINT:+1}"

if [[ -z "${DISPLAY:-}" ]]; then
  # The first free display: Xvfb writes its number once it accepts clients.
  displayfile="$profile/xvfb-display"
  rm -f "$displayfile"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$displayfile" ]] && break
    sleep 0.1
  done
  [[ -s "$displayfile" ]] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$displayfile")"
  echo "[run] no display: started Xvfb on $DISPLAY"
fi

export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache"
# The accessibility bridge would start helpers of its own that outlive the program.
export NO_AT_BRIDGE=1
echo "[run] starting Velquist (profile $profile)"
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-daemon >/dev/null; then
  # No session bus (a bare X server): a private one that ends with the program, instead of one
  # that GLib would start and leave behind. What it and the services it starts say (the
  # accessibility bus and its registry, started for the web view) goes to the profile's
  # dbus.log, not to the terminal.
  busfile="$profile/bus-address"
  rm -f "$busfile"
  dbus-daemon --session --nofork --nopidfile --address="unix:tmpdir=${TMPDIR:-/tmp}" --print-address=3 \
    3>"$busfile" >>"$profile/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$busfile" ]] && break
    sleep 0.1
  done
  [[ -s "$busfile" ]] || { echo "the session bus did not start:" >&2; cat "$profile/dbus.log" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$busfile") "$binary"
else
  "$binary"
fi
