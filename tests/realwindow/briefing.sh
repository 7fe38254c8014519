#!/bin/bash
# A level's briefing in a real window under a private X server: the game
# starts into the front end (no logo films), whose normal game item is ahead
# and selected; Space takes it, and the level's briefing picture must then
# stay on the screen, past the typing of its lines, until a key typed after
# it came up (Return) ends it; SIGTERM must then end the game with 0.
# Usage: briefing.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
game_user_folders "$out"
# The first start's configuration, in a window (no full-screen flag 2), and no films.
sed 's/^flags="139"/flags="137"/' "$src/tests/data/app/Korvstel.cfg" >"$out/config/korvastel/Korvstel.cfg"
printf '[Options]\nIntro="0"\n' >"$out/config/korvastel/settings.ini"
cd "$src" || exit 1

xvfb_start 1024x768 || exit 1
XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" \
  "$game" >"$out/game.log" 2>&1 &
pid=$!
status=1
where() {
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
}
# The lit side of the planet in level 1's briefing picture ("level01e.sur").
briefing_shown() {
  where
  [ "$(xvfb_pixel $((x + 110)) $((y + 298)))" = "148 169 189" ]
}
if id=$(xvfb_find_window "Korvastel"); then
  # The front end is up once its menu bar's grey is drawn at the top.
  for ((i = 0; i < 100; i++)); do
    sleep 0.2
    where
    [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ] && break
  done
  sleep 2
  xdotool key space
  shown=0
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    briefing_shown && { shown=1; break; }
  done
  if [ $shown = 0 ]; then
    echo "no briefing after Space on the normal game"
  else
    # Its two lines are typed within about four seconds; it must still be up.
    sleep 7
    if ! briefing_shown; then
      xvfb_capture "$id" "$out/after.png"
      echo "the briefing went without a key (see $out/after.png)"
    else
      xdotool key Return
      for ((i = 0; i < 25; i++)); do
        sleep 0.2
        briefing_shown || { status=0; break; }
      done
      [ $status = 0 ] && echo "the briefing stayed up until Return" || echo "Return did not end the briefing"
    fi
  fi
else
  echo "no window titled 'Korvastel'"
fi
xvfb_end_game "$pid" "" "$out/game.log" || status=1
xvfb_stop
exit $status
