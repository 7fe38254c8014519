#!/bin/bash
# The graphics options sheet shows the mode the game runs in, under a private
# X server: the game starts into level 1 (the developer quick start) in a
# window at 1024x768 on a 1280x1024 screen, the briefing is skipped with Space,
# and the menu bar's Game / Graphics options... opens the sheet. Its mode list
# must show 1024 x 768 in the colour of the chosen entry, and no other mode in
# it, wherever the pointer rests.
# Usage: options_sheet.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
game_user_folders "$out"
sed 's/^flags="139"/flags="137"/; s/^vidmode="640 480 16"/vidmode="1024 768 16"/' \
  "$src/tests/data/app/Korvstel.cfg" >"$out/config/korvastel/Korvstel.cfg"
cd "$src" || exit 1
xvfb_start 1280x1024 || exit 1

where() {
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
}
# colour ROW_Y: the colour of the mode list's row at ROW_Y of the window,
# right of its words.
colour() { xvfb_pixel $((x + 530)) $((y + $1)); }
# The list's colour of its chosen entry, under the pointer or not.
chosen_colour="66 150 250"

status=1
XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" \
  "$game" -kg >"$out/game.log" 2>&1 &
pid=$!
if id=$(xvfb_find_window "Korvastel"); then
  # Space ends the briefing; the level's menu bar is then drawn at the top.
  for ((i = 0; i < 50; i++)); do
    xdotool key space
    sleep 0.2
    where
    [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ] && break
  done
  # Game, then Graphics options...
  sleep 1
  xvfb_click $((x + 69)) $((y + 10))
  sleep 2
  xvfb_click $((x + 100)) $((y + 50))
  # The sheet is centred in the client area; its mode list holds 1024 x 768
  # in its first row (about 376 pixels down), then six more modes 17 pixels
  # apart. The game keeps the pointer near the middle of the window, over one
  # of them: only 1024 x 768 may have the chosen colour.
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    [ "$(colour 376)" = "$chosen_colour" ] || continue
    others=""
    for row in 393 409 426 443 460 477; do
      [ "$(colour $row)" = "$chosen_colour" ] && others="$others $row"
    done
    [ -z "$others" ] && { status=0; break; }
  done
  xvfb_capture "$id" "$out/sheet.png"
  [ $status = 0 ] && echo "the sheet's mode list shows 1024 x 768 chosen, and no other mode" ||
    echo "the sheet's mode list does not show 1024 x 768 alone chosen (first row $(colour 376), others chosen:${others:-} ; see $out/sheet.png)"
else
  echo "no window titled 'Korvastel'"
fi
xvfb_end_game "$pid" "" "$out/game.log" || status=1
xvfb_stop
exit $status
