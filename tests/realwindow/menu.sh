#!/bin/bash
# The game's menu bar in a real window under a private X server: the game
# starts into level 1 (the developer quick start), the briefing is skipped
# with Space, then mouse clicks open the Help popup and choose "About..."; the
# about box must come up over the level (its title bar's colour where the box
# stands), and SIGTERM must then end the game with 0. Once in a window, once
# in full screen, where the bar waits for F12 and is then drawn over the top
# of the picture (F12 hides it and shows it again first).
# Usage: menu.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
cd "$src" || exit 1
xvfb_start 1024x768 || exit 1

# bar_shown: the menu bar's grey at the window's top left corner.
bar_shown() {
  [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ]
}
# where: the window's place on the screen (it is placed again as the
# graphics start), into x and y.
where() {
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
}
# f12_toggles: in full screen the bar waits for F12: F12 shows it, F12 hides
# it and F12 shows it again. The first key is typed while the briefing is
# still up, where it does nothing (the game has the bar put away), and again
# until it takes, in the level's first seconds.
f12_toggles() {
  local i
  bar_shown && { echo "$name: the menu bar is drawn before F12"; return 1; }
  # Each key is given up to 8 s to take before it is typed again, and the
  # other two 10 s: a machine of two cores, or the sanitizer build, draws the
  # picture slowly, and a key typed again before the first one took would
  # toggle the bar twice.
  local j
  for ((i = 0; i < 10; i++)); do
    xdotool key F12
    for ((j = 0; j < 40; j++)); do sleep 0.2; bar_shown && break; done
    bar_shown && break
  done
  bar_shown || { echo "$name: F12 did not show the menu bar"; return 1; }
  # It stays for the next 3 s (the level's start, when the key came before it).
  for ((j = 0; j < 15; j++)); do
    sleep 0.2
    bar_shown || { echo "$name: the menu bar went again without a key"; return 1; }
  done
  xdotool key F12
  for ((i = 0; i < 50; i++)); do sleep 0.2; bar_shown || break; done
  bar_shown && { echo "$name: F12 again did not hide the menu bar"; return 1; }
  xdotool key F12
  for ((i = 0; i < 50; i++)); do sleep 0.2; bar_shown && break; done
  bar_shown || { echo "$name: F12 a third time did not show the menu bar"; return 1; }
}

# run_case NAME FLAGS TITLE_X TITLE_Y: the game with the graphics flags of the
# first start's configuration (137 a window, 139 full screen); the about box's
# title bar is looked for at (TITLE_X, TITLE_Y) of the window.
run_case() {
  local pid i case_status=1
  name=$1
  local run=$out/$name
  game_user_folders "$run"
  sed "s/^flags=\"139\"/flags=\"$2\"/" "$src/tests/data/app/Korvstel.cfg" >"$run/config/korvastel/Korvstel.cfg"
  XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
    "$game" -kg >"$run/game.log" 2>&1 &
  pid=$!
  if id=$(xvfb_find_window "Korvastel"); then
    # Space ends the briefing; in the window the level's menu bar is then
    # drawn at the top.
    for ((i = 0; i < 50; i++)); do
      xdotool key space
      sleep 0.2
      where
      [ "$2" = 139 ] && [ $i = 10 ] && break
      bar_shown && break
    done
    if [ "$2" != 139 ] || f12_toggles; then
      # Help, then its first item.
      sleep 1
      xvfb_click $((x + 178)) $((y + 10))
      sleep 2
      xvfb_click $((x + 191)) $((y + 34))
      for ((i = 0; i < 75; i++)); do
        sleep 0.2
        if [ "$(xvfb_pixel $((x + $3)) $((y + $4)))" = "41 74 122" ]; then
          case_status=0
          break
        fi
      done
      xvfb_capture "$id" "$run/about.png"
      [ $case_status = 0 ] && echo "$name: the menu bar's About item opened the about box" ||
        echo "$name: no about box after Help / About... (see $run/about.png)"
    fi
  else
    echo "$name: no window titled 'Korvastel'"
  fi
  xvfb_end_game "$pid" "$name: " "$run/game.log" || case_status=1
  return $case_status
}

status=0
# The box is centred in the client area below the menu bar: in the window its
# title bar is about 200 to 217 pixels down; over the full screen of 1024 by
# 768, about 322 to 339.
run_case window 137 228 208 || status=1
run_case fullscreen 139 412 330 || status=1
xvfb_stop
exit $status
