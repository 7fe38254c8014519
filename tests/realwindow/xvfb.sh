# Sourced by the real-window tests: a private X server, window lookup and capture.
# Needs Xvfb, xdotool, xwd and netpbm (installed by tools/setup.sh).

# xvfb_start [WIDTHxHEIGHT]: starts Xvfb on a free display and exports DISPLAY.
# The server is stopped when the sourcing shell exits.
xvfb_start() {
  local geom=${1:-1024x768} fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${geom}x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local n
  if ! read -r -t 10 n <"$fifo"; then
    rm -f "$fifo"; echo "Xvfb did not start" >&2; return 1
  fi
  rm -f "$fifo"
  export DISPLAY=:$n
  trap xvfb_stop EXIT
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
  fi
}

# xvfb_find_window NAME [SECONDS]: prints the id of the first visible window
# whose title matches NAME, waiting up to SECONDS (default 20); fails if none.
xvfb_find_window() {
  local name=$1 limit=${2:-20} id i
  for ((i = 0; i < limit * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# xvfb_capture WINDOW OUT.png: the window as a PNG, its menu bar included.
# Read from the root window: a GL window's own visual reads back with wrong
# colours.
xvfb_capture() {
  local x y w h
  eval "$(xwininfo -id "$1" | awk '
    /Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
    /^ *Width:/ {print "w=" $NF} /^ *Height:/ {print "h=" $NF}')"
  [ -n "${w:-}" ] || return 1
  xwd -silent -root | xwdtopnm 2>/dev/null | pnmcut -left "$x" -top "$y" -width "$w" -height "$h" | pnmtopng >"$2"
}

# xvfb_pixel X Y: the colour at a point of the screen, as "R G B".
xvfb_pixel() {
  xwd -silent -root | xwdtopnm 2>/dev/null | pnmcut -left "$1" -top "$2" -width 1 -height 1 | pnmdepth 255 | pnmtoplainpnm |
    tail -1 | tr -s ' ' | sed 's/^ //; s/ $//'
}

# xvfb_click X Y: a click at a point of the screen. The menus see a click only
# over what the pointer was over a frame before, and a sanitizer build's frames
# are slow: the move is given time before its click.
xvfb_click() {
  xdotool mousemove "$1" "$2"
  sleep 1.5
  xdotool click 1
}

# game_user_folders OUT: empty data, configuration and runtime folders of a game run.
game_user_folders() {
  rm -rf "$1"
  mkdir -p "$1/data" "$1/config/korvastel" "$1/runtime"
  chmod 700 "$1/runtime"
}

# xvfb_end_game PID LABEL LOG [SIGNAL [CODE]]: SIGTERM (or SIGNAL) ends the
# program under test, which must exit with 0 (or CODE) within 10 s (else it and
# the boxes it started are killed); fails otherwise, saying why and showing its LOG.
xvfb_end_game() {
  local pid=$1 label=$2 log=$3 signal=${4:-TERM} code=${5:-0} i rc=0
  kill -"$signal" "$pid"
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "${label}still running 10 s after SIG$signal"
    pkill -KILL -P "$pid"; kill -KILL "$pid"; wait "$pid"; return 1
  fi
  wait "$pid" || rc=$?
  [ "$rc" = "$code" ] || { echo "${label}exit code $rc after SIG$signal, not $code"; cat "$log"; return 1; }
}

# xvfb_need_tools: exits 77 (skipped) unless the X server and the capture tools are installed.
xvfb_need_tools() {
  local tool
  for tool in Xvfb xdotool xwd xwininfo xwdtopnm pnmcut pnmtopng pnmdepth pnmtoplainpnm; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}
