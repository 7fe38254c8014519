#!/bin/bash
# The game in a real window on a private X server, left alone for a fixed
# time on the real clock: prints the share of one core it took over that time,
# its resident memory and its threads. The front end is reached by Esc through
# the logo films; the level is demo level 1 (-kg).
# Usage: bench/window.sh [BUILD_DIR] [SECONDS, default 20] [SCREEN, default 1280x1024] [front|level, default both]
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
seconds=${2:-20}
screen=${3:-1280x1024}
cases=${4:-front level}
game=$build/korvastel
[ -x "$game" ] || { echo "no $game: build it first"; exit 1; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
unset SDL_VIDEODRIVER SDL_AUDIODRIVER
export ALSOFT_DRIVERS=null
source "$src/tests/realwindow/xvfb.sh"
xvfb_start "$screen" || exit 1
hz=$(getconf CLK_TCK)

# cpu_ticks PID: user and system time of the process so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# status_kb PID FIELD: a figure of /proc/PID/status.
status_field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

status=0
for what in $cases; do
  out=$(mktemp -d)
  mkdir -p "$out/data" "$out/config/korvastel" "$out/runtime"
  chmod 700 "$out/runtime"
  cp "$src/tests/data/app/Korvstel.cfg" "$out/config/korvastel/"
  args=()
  [ "$what" = level ] && args=(-kg)
  (cd "$src" && XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" \
    exec "$game" "${args[@]}") >"$out/log" 2>&1 &
  pid=$!
  if ! xvfb_find_window Korvastel >/dev/null; then
    echo "$what: no window"; kill -KILL $pid; status=1; continue
  fi
  # Esc ends the logo films; then the picture settles.
  sleep 1
  [ "$what" = front ] && xdotool key Escape
  sleep 5
  start=$(cpu_ticks $pid)
  sleep "$seconds"
  end=$(cpu_ticks $pid)
  rss=$(status_field $pid VmRSS)
  hwm=$(status_field $pid VmHWM)
  threads=$(status_field $pid Threads)
  kill -TERM $pid
  wait $pid
  awk -v what="$what" -v t=$((end - start)) -v hz="$hz" -v s="$seconds" -v rss="$rss" -v hwm="$hwm" \
    -v th="$threads" -v screen="$screen" 'BEGIN {
      printf "%-6s %s, %d s: %5.1f%% of a core, resident %.1f MB (peak %.1f MB), %d threads\n",
        what, screen, s, 100 * t / hz / s, rss / 1024, hwm / 1024, th }'
  rm -rf "$out"
done
exit $status
