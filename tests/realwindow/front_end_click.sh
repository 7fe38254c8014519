#!/bin/bash
# The front end in a real window under a private X server, the normal game's
# item lit ahead of the craft: a click on the menu bar's File opens its menu
# and a second click there closes it, and neither starts a game (no briefing
# comes up); Space then takes the lit item and the briefing of level 1 comes
# up, so the test sees a game start when there is one. SIGTERM must then end
# the game with 0. Then a Return typed while a message box is up must not
# take the lit item once the box is gone.
# Usage: front_end_click.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
cd "$src" || exit 1
xvfb_start 1024x768 || exit 1

# where: the window's place on the screen, into x and y.
where() {
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
}
bar_shown() { [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ]; }
# The lit side of level 1's planet (110, 298 of the frame, below the bar).
briefing_up() {
  xvfb_pixel $((x + 110)) $((y + 19 + 298)) | awk '{ exit !($1 > 130 && $2 > 150 && $3 > 170) }'
}
# no_briefing_for SECONDS: fails when the briefing comes up meanwhile.
no_briefing_for() {
  local i
  for ((i = 0; i < $1 * 5; i++)); do
    sleep 0.2
    briefing_up && return 1
  done
  return 0
}

# start_front_end RUN SETTINGS: the game in a window, without the films, with
# user folders under RUN and SETTINGS as its settings.ini; into pid, and id, x
# and y once its window is up with the menu bar drawn and the front end's
# first frames gone by (the hall is up, its item ahead lit). Fails without a window.
start_front_end() {
  local run=$1 i
  game_user_folders "$run"
  sed 's/^flags="139"/flags="137"/' "$src/tests/data/app/Korvstel.cfg" >"$run/config/korvastel/Korvstel.cfg"
  printf '%s' "$2" >"$run/config/korvastel/settings.ini"
  XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
    "$game" >"$run/game.log" 2>&1 &
  pid=$!
  id=$(xvfb_find_window "Korvastel") || return 1
  for ((i = 0; i < 100; i++)); do
    sleep 0.2
    where
    bar_shown && break
  done
  sleep 3
}

status=1
if start_front_end "$out" $'[Options]\nIntro="0"\n'; then
  # The menus see a click only over what the pointer was over a frame before,
  # and a sanitizer build's frames are slow: the move is given time first.
  xdotool mousemove $((x + 16)) $((y + 10))
  sleep 1.5
  if ! bar_shown; then
    echo "front-end-click: no menu bar in the window"
  else
    xdotool click 1
    if ! no_briefing_for 4; then
      echo "front-end-click: a click on the menu bar started a game"
    else
      xvfb_capture "$id" "$out/menu.png"
      xdotool click 1
      if ! no_briefing_for 4; then
        echo "front-end-click: a click closing the menu started a game"
      else
        xdotool key space
        for ((i = 0; i < 100; i++)); do
          sleep 0.2
          briefing_up && { status=0; break; }
        done
        if [ $status = 0 ]; then
          echo "front-end-click: the bar's clicks started no game; Space then started one"
        else
          xvfb_capture "$id" "$out/after_space.png"
          echo "front-end-click: Space after the menu started no game (see $out/after_space.png)"
        fi
      fi
    fi
  fi
else
  echo "front-end-click: no window titled 'Korvastel'"
fi
xvfb_end_game "$pid" "front-end-click: " "$out/game.log" || status=1

# F10 with a last slot that holds no save shows the "no such save" box; a
# Return typed at the game's window while the box is up is the box's, and
# once the box is gone it must not take the lit item (no game starts).
box_status=1
if start_front_end "$out/box" $'[Options]\nIntro="0"\nLast_save="3"\n'; then
  xdotool mousemove $((x + 320)) $((y + 240))
  xdotool key F10
  for ((i = 0; i < 50; i++)); do [ -n "$(pgrep -P $pid)" ] && break; sleep 0.2; done
  if [ -z "$(pgrep -P $pid)" ]; then
    echo "front-end-box: F10 with a missing save showed no box"
  else
    xdotool key Return
    sleep 1
    # The box's own process ends as its OK would end it.
    pkill -KILL -P $pid
    if no_briefing_for 4; then
      box_status=0
      echo "front-end-box: a Return typed while the box was up started no game"
    else
      echo "front-end-box: a Return typed while the box was up started a game"
    fi
  fi
else
  echo "front-end-box: no window titled 'Korvastel'"
fi
xvfb_end_game "$pid" "front-end-box: " "$out/box/game.log" || box_status=1
[ $box_status = 0 ] || status=1
xvfb_stop
exit $status
