#!/bin/bash
# The game's window on a screen larger than its mode, under a private X
# server: started twice in a window at 1024x768 on a 1280x1024 screen (the
# second start with the settings the first one left), the window must lie
# wholly on the screen each time, centred across it, its client area the
# mode below the menu bar.
# Usage: placement.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
game_user_folders "$out"
# The first start's configuration, in a window (no full-screen flag 2), at 1024x768, and no films.
sed 's/^flags="139"/flags="137"/; s/^vidmode="640 480 16"/vidmode="1024 768 16"/' \
  "$src/tests/data/app/Korvstel.cfg" >"$out/config/korvastel/Korvstel.cfg"
printf '[Options]\nIntro="0"\n' >"$out/config/korvastel/settings.ini"
cd "$src" || exit 1

xvfb_start 1280x1024 || exit 1
status=0
for start in first second; do
  XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" \
    "$game" >"$out/game-$start.log" 2>&1 &
  pid=$!
  if ! id=$(xvfb_find_window "Korvastel"); then
    echo "$start start: no window titled 'Korvastel'"; kill -KILL "$pid"; exit 1
  fi
  # The window takes its place once the graphics are up: wait for the mode's size.
  placed=""
  for ((i = 0; i < 100; i++)); do
    sleep 0.2
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
      /^ *Width:/ {print "w=" $NF} /^ *Height:/ {print "h=" $NF}')"
    [ "$w" = 1024 ] && [ "$h" -gt 768 ] && { placed="$x $y $w $h"; break; }
  done
  sleep 1
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
    /^ *Width:/ {print "w=" $NF} /^ *Height:/ {print "h=" $NF}')"
  if [ -z "$placed" ]; then
    echo "$start start: the window never took the mode's size (${w}x$h)"; status=1
  elif ((x < 0 || y < 0 || x + w > 1280 || y + h > 1024)); then
    echo "$start start: the window ${w}x$h at ($x,$y) reaches past the 1280x1024 screen"; status=1
  elif ((x != (1280 - w) / 2)); then
    echo "$start start: the window ${w}x$h at ($x,$y) is not centred across the screen"; status=1
  else
    echo "$start start: the window ${w}x$h at ($x,$y) lies on the screen, centred"
  fi
  xvfb_end_game "$pid" "$start start: " "$out/game-$start.log" || status=1
done
xvfb_stop
exit $status
