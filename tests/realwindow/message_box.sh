#!/bin/bash
# Message boxes in real windows under a private X server with no window
# manager, as CI runs them: a box takes the keyboard when it shows, so a
# Return (its OK) or an Esc typed then closes it, and the program runs on.
# The game's box ("no such save", F10 with a last slot that holds none) is
# closed by the key alone, which must not reach the game: its front end's lit
# item is not taken (no briefing comes up); a Space typed once the box is gone
# does take it, so the keyboard has come back to the game's window. The
# viewer's box (a shape file it cannot read) is closed by the key, and the
# viewer still runs. SIGTERM must then end each program with 0.
# Usage: message_box.sh SOURCE_DIR KORVASTEL SHAPEVIEW [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 viewer=$3 out=${4:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
mkdir -p "$out"
xvfb_start 1024x768 || exit 1

where() {
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
}
# The lit side of level 1's planet in its briefing picture.
briefing_up() {
  xvfb_pixel $((x + 110)) $((y + 19 + 298)) | awk '{ exit !($1 > 130 && $2 > 150 && $3 > 170) }'
}
# box_up: the program's box (shown by a process of its own) is up.
box_up() { [ -n "$(pgrep -P "$pid")" ]; }
# wait_box_up, wait_box_gone: up to 10 s.
wait_box_up() {
  local i
  for ((i = 0; i < 50; i++)); do box_up && return 0; sleep 0.2; done
  return 1
}
wait_box_gone() {
  local i
  for ((i = 0; i < 50; i++)); do [ -z "$(pgrep -P "$pid")" ] && return 0; sleep 0.2; done
  return 1
}
# box_focused: a shown window other than the program's own and the root holds
# the keyboard: the box's, which takes it once it shows (its process may be up
# well before its window on a busy machine).
box_focused() {
  local f
  f=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [ -n "$f" ] && [ "$f" != "${id:-}" ] && [ "$f" != "$root" ] &&
    xwininfo -id "$f" 2>/dev/null | grep -q 'Map State: IsViewable'
}
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
root=$((root))
# close_box LABEL KEY: the box is up and holds the keyboard, KEY typed as a
# keyboard types it, and the box must be gone; else its process is killed and
# the case fails.
close_box() {
  local label=$1 key=$2 i
  if ! wait_box_up; then
    echo "$label: no box came up"; return 1
  fi
  for ((i = 0; i < 50; i++)); do box_focused && break; sleep 0.2; done
  box_focused || { echo "$label: the box never took the keyboard"; pkill -KILL -P "$pid"; return 1; }
  sleep 0.5
  xdotool key "$key"
  if ! wait_box_gone; then
    echo "$label: the box is still up 10 s after $key"; pkill -KILL -P "$pid"; return 1
  fi
}

status=0
for key in Return Escape; do
  label="game-$key" run="$out/game-$key" ok=0
  game_user_folders "$run"
  sed 's/^flags="139"/flags="137"/' "$src/tests/data/app/Korvstel.cfg" >"$run/config/korvastel/Korvstel.cfg"
  printf '[Options]\nIntro="0"\nLast_save="3"\n' >"$run/config/korvastel/settings.ini"
  (cd "$src" && XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
    exec "$game" >"$run/game.log" 2>&1) &
  pid=$!
  if ! id=$(xvfb_find_window "Korvastel"); then
    echo "$label: no window titled 'Korvastel'"
  else
    # The front end is up once its menu bar's grey is drawn at the top.
    for ((i = 0; i < 100; i++)); do
      sleep 0.2
      where
      [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ] && break
    done
    sleep 3
    xdotool mousemove $((x + 320)) $((y + 240)) key F10
    if close_box "$label" "$key"; then
      for ((i = 0; i < 20; i++)); do
        sleep 0.2
        briefing_up && break
      done
      if briefing_up; then
        echo "$label: the $key that closed the box reached the game (a game started)"
      else
        xdotool key space
        for ((i = 0; i < 100; i++)); do
          sleep 0.2
          briefing_up && { ok=1; break; }
        done
        if [ $ok = 1 ]; then
          echo "$label: $key closed the box and started no game; Space then started one"
        else
          echo "$label: Space typed after the box started no game"
        fi
      fi
    fi
  fi
  xvfb_end_game "$pid" "$label: " "$run/game.log" || ok=0
  [ $ok = 1 ] || status=1

  label="viewer-$key" run="$out/viewer-$key" ok=0
  mkdir -p "$run"
  (cd "$src/data" && XDG_RUNTIME_DIR="$run" exec "$viewer" -W shapes/nosuch.fsd >"$run/viewer.log" 2>&1) &
  pid=$!
  if close_box "$label" "$key"; then
    sleep 1
    if kill -0 "$pid" 2>/dev/null; then
      ok=1
      echo "$label: $key closed the box, and the viewer runs on"
    else
      echo "$label: the viewer ended with its box"
    fi
  fi
  if kill -0 "$pid" 2>/dev/null; then
    xvfb_end_game "$pid" "$label: " "$run/viewer.log" || ok=0
  fi
  [ $ok = 1 ] || status=1
done
xvfb_stop
exit $status
