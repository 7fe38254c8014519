#!/bin/bash
# SIGTERM and SIGINT end the game through its own shutdown while a message
# box or a dialog is up, in a real window under a private X server: the first
# signal closes the box and the game ends at once with the code of what was
# shown: 1 after a fatal stop's box (before the game's window is up, the data
# folder missing, or in the level, a data file it needs empty), 0 after the
# "no such save" box of the front end (F10 with a last slot that holds none)
# and after the start-up session dialog (-N).
# Usage: box_signal.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
mkdir -p "$out"
xvfb_start 1024x768 || exit 1

# Game folders: one without a data folder, one whose data/ is the demo data's
# with surfaces.dat empty.
mkdir -p "$out/no_data" "$out/no_surfaces/data"
for f in "$src"/data/*; do ln -sfn "$f" "$out/no_surfaces/data/"; done
rm -f "$out/no_surfaces/data/surfaces.dat"
: >"$out/no_surfaces/data/surfaces.dat"

# box_up: the game's box (shown by a process of its own) is up.
box_up() { [ -n "$(pgrep -P "$pid")" ]; }
front_end_up() {
  local x y
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
  [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ]
}
# What is up before the signal: a box, or the session dialog's window.
wait_for() {
  local what=$1 i id
  case $what in
  box)
    for ((i = 0; i < 100; i++)); do box_up && return 0; sleep 0.2; done ;;
  save_box)
    id=$(xvfb_find_window "Korvastel") || return 1
    for ((i = 0; i < 100; i++)); do front_end_up "$id" && break; sleep 0.2; done
    sleep 3
    xdotool mousemove 512 384 key F10
    wait_for box && return 0 ;;
  dialog)
    xvfb_find_window "Korvastel" >/dev/null && { sleep 2; return 0; } ;;
  esac
  return 1
}

status=0
#      name               folder       arguments  shown     signal code
cases="fatal-start-TERM   no_data      -kg        box       TERM   1
       fatal-start-INT    no_data      -kg        box       INT    1
       fatal-level-TERM   no_surfaces  -kg        box       TERM   1
       save-box-TERM      src          -          save_box  TERM   0
       save-box-INT       src          -          save_box  INT    0
       session-TERM       src          -N         dialog    TERM   0"
while read -r name folder args shown signal code; do
  run="$out/$name"
  game_user_folders "$run"
  sed 's/^flags="139"/flags="137"/' "$src/tests/data/app/Korvstel.cfg" >"$run/config/korvastel/Korvstel.cfg"
  printf '[Options]\nIntro="0"\nLast_save="3"\n' >"$run/config/korvastel/settings.ini"
  [ "$folder" = src ] && dir=$src || dir=$out/$folder
  [ "$args" = - ] && args=
  # shellcheck disable=SC2086
  (cd "$dir" && XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
    exec "$game" $args >"$run/game.log" 2>&1) &
  pid=$!
  if ! wait_for "$shown"; then
    echo "$name: nothing shown ($shown)"; pkill -KILL -P "$pid"; kill -KILL "$pid"; wait "$pid"
    cat "$run/game.log"; status=1; continue
  fi
  if xvfb_end_game "$pid" "$name: " "$run/game.log" "$signal" "$code"; then
    echo "$name: SIG$signal ended the game with $code"
  else
    status=1
  fi
done <<<"$cases"
xvfb_stop
exit $status
