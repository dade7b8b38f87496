#!/usr/bin/env bash
# Measures the window's share of one core in its idle states under Xvfb: the start-up
# dialogue, the command loop, the zoom box crawl, the colour rotation, and minimised at
# the command loop (when openbox is there to minimise it). The share is the process's
# user and system time (from /proc/PID/stat) over a span of wall time.
# Usage: scripts/measure-idle-cpu.sh [VEXAPLOT] [SECONDS]
set -euo pipefail
binary="$(realpath "${1:-build/vexaplot}")"
span="${2:-10}"
shift $(( $# < 2 ? $# : 2 ))
# Further arguments go to the window (for example --square-pixels).
extra_options=("$@")
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "measure-idle-cpu: $tool is missing" >&2; exit 2; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/vexaplot-cpu.XXXXXX")"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" \
  >/dev/null 2>&1 &
pids+=($!)
while [ ! -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

(cd "$work" && exec "$binary" --scale 1 "${extra_options[@]}" </dev/null >window.log 2>&1) &
window_pid=$!
pids+=("$window_pid")
wid="$(timeout 20 xdotool search --sync --onlyvisible --pid "$window_pid" --name '^Vexaplot' |
  head -n 1)"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
ticks_per_second="$(getconf CLK_TCK)"

# Prints the share of a core the window used over the span.
measure() {
  local label="$1" before after
  sleep 1
  before="$(awk '{print $14 + $15}' "/proc/$window_pid/stat")"
  sleep "$span"
  after="$(awk '{print $14 + $15}' "/proc/$window_pid/stat")"
  awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$span" -v l="$label" \
    'BEGIN { printf "%-28s %6.2f %% of a core\n", l, 100 * t / hz / s }'
}

measure "start-up dialogue"
xdotool type e
xdotool type n
xdotool type n
xdotool type 100
xdotool key Return Return Return Return
# The default picture draws in well under this.
sleep 5
measure "command loop"
# Enter on the picture (right of the panel) starts the zoom box.
xdotool mousemove --window "$wid" 400 200
xdotool key Return
measure "zoom box crawl"
xdotool type q
sleep 0.5
xdotool type r
measure "colour rotation"
xdotool type x
sleep 0.5
if command -v openbox >/dev/null; then
  xdotool windowminimize --sync "$wid" 2>/dev/null || true
  measure "minimised, command loop"
fi
