#!/bin/bash
# The game in a real window on a private X server, left alone for a fixed
# time on the real clock: prints the share of one core it took over that time,
# its resident memory and its threads. The front end is reached by Esc through
# the logo films; the level is demo level 1 (-kg), its briefing ended by Return.
# Usage: bench/window.sh [BUILD_DIR] [SECONDS, default 20] [SCREEN, default 1280x1024] [front|level, default both]
# BENCH_SHOTS=DIR keeps a picture of each case's window (DIR/front.png, DIR/level.png);
# BENCH_PERF=DIR records a profile of each case over the measured time (DIR/front.data, ...).
# BENCH_FRAMES=1 also counts the game's frames (its calls of plat_window_present, by
# a perf probe on the program: needs root) and gives the processor time a frame.
# BENCH_CPUS=LIST runs the game on those cores only (taskset -c LIST), the X server where it likes.
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
seconds=${2:-20}
screen=${3:-1280x1024}
cases=${4:-front level}
game=${BENCH_GAME:-$build/korvastel}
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

remove_probe() { perf probe -q -d 'korvbench:*' 2>/dev/null; }
trap 'remove_probe; xvfb_stop' EXIT

status=0
for what in $cases; do
  out=$(mktemp -d)
  mkdir -p "$out/data" "$out/config/korvastel" "$out/runtime"
  chmod 700 "$out/runtime"
  cp "$src/tests/data/app/Korvstel.cfg" "$out/config/korvastel/"
  args=()
  [ "$what" = level ] && args=(-kg)
  pin=()
  [ -n "${BENCH_CPUS:-}" ] && pin=(taskset -c "$BENCH_CPUS")
  (cd "$src" && XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" \
    exec "${pin[@]}" "$game" "${args[@]}") >"$out/log" 2>&1 &
  pid=$!
  if ! window=$(xvfb_find_window Korvastel); then
    echo "$what: no window"; kill -KILL $pid; status=1; continue
  fi
  # Esc ends the logo films, Return the level's briefing; then the picture settles.
  sleep 1
  [ "$what" = front ] && xdotool key Escape
  sleep 2
  [ "$what" = level ] && xdotool key Return
  sleep 3
  perf_pid=
  if [ -n "${BENCH_PERF:-}" ]; then
    mkdir -p "$BENCH_PERF"
    perf record -e cpu-clock -g -p $pid -o "$BENCH_PERF/$what.data" -- sleep "$seconds" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  frames_pid=
  if [ -n "${BENCH_FRAMES:-}" ]; then
    remove_probe
    if perf probe -q -x "$game" 'korvbench:frame=plat_window_present' 2>/dev/null; then
      perf stat -x, -e korvbench:frame -p $pid -o "$out/frames" -- sleep "$seconds" >/dev/null 2>&1 &
      frames_pid=$!
    else
      echo "$what: no perf probe on plat_window_present (BENCH_FRAMES needs root and perf)"
    fi
  fi
  start=$(cpu_ticks $pid)
  sleep "$seconds"
  end=$(cpu_ticks $pid)
  [ -n "$perf_pid" ] && wait $perf_pid
  [ -n "$frames_pid" ] && wait $frames_pid
  if [ -n "${BENCH_SHOTS:-}" ]; then
    mkdir -p "$BENCH_SHOTS"
    xvfb_capture "$window" "$BENCH_SHOTS/$what.png"
  fi
  rss=$(status_field $pid VmRSS)
  hwm=$(status_field $pid VmHWM)
  threads=$(status_field $pid Threads)
  kill -TERM $pid
  wait $pid
  frames=
  [ -n "$frames_pid" ] && frames=$(awk -F, '$3 ~ /korvbench:frame/ {print $1}' "$out/frames")
  awk -v what="$what" -v t=$((end - start)) -v hz="$hz" -v s="$seconds" -v rss="$rss" -v hwm="$hwm" \
    -v th="$threads" -v screen="$screen" -v frames="$frames" 'BEGIN {
      printf "%-6s %s, %d s: %5.1f%% of a core, resident %.1f MB (peak %.1f MB), %d threads\n",
        what, screen, s, 100 * t / hz / s, rss / 1024, hwm / 1024, th
      if (frames > 0)
        printf "%-6s %.1f frames a second, %.2f ms of processor time a frame\n",
          what, frames / s, 1000 * t / hz / frames }'
  rm -rf "$out"
done
exit $status
