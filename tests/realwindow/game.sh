#!/bin/bash
# The game in a real window under a private X server, with the fixed clock of
# the headless start-up test: the logo films of the start come first (Esc cuts
# them short, as a player may); after its first frame the window must show the
# same reference picture (the start picture), after its eighth the front end
# (its hall with the normal game's item ahead, selected); in the 8-bit colour
# mode the hall and demo level 1's start likewise, against references of
# their own; and SIGTERM or SIGINT
# must end it through its normal shutdown (no confirmation) with exit code 0,
# during a logo film as well. Run from the source folder, as play.sh runs it,
# with user folders of its own.
# Usage: game.sh SOURCE_DIR KORVASTEL COMPARE_CAPTURE [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 compare=$3 out=${4:-$(mktemp -d)}
for tool in Xvfb xdotool xwd xwininfo xwdtopnm pnmcut pngtopnm pnmtopng pnmdepth pnmtoplainpnm; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
source "$src/tests/realwindow/program.sh"
rm -rf "$out"
mkdir -p "$out/data" "$out/config/korvastel" "$out/runtime"
# A graphics configuration as a first start leaves it: no start-up question.
cp "$src/tests/data/app/Korvstel.cfg" "$out/config/korvastel/"
chmod 700 "$out/runtime"
cd "$src" || exit 1

status=0
# The fixed clock moves on from frame to frame only, and the films play inside
# the first frame: a film let play would stand still at its end. A player's Esc
# cuts the first film short and the others with it; typed before the film
# starts, it waits in the queue for it.
cut_films() {
  sleep 1
  xdotool key Escape
}
# A level's briefing, on the fixed clock, types a character of its text for
# each key (a character's sound never ends there) and then waits for one more;
# Esc ends it at once, but only once its picture is up (a key typed before is
# dropped). So the window is looked at until it shows the briefing's picture
# (the lit side of the planet of level 1's, at 110, 298 of the frame), Esc is
# typed, and then until it shows the case's reference (at most 20 s).
end_briefing() {
  local i lit
  for ((i = 0; i < 40; i++)); do
    sleep 0.5
    xvfb_capture "$1" "$out/briefing.png" || continue
    "$compare" "$out/briefing.png" "$reference" "$out/briefing-frame.png" 2>/dev/null && return 0
    lit=$(pngtopnm "$out/briefing-frame.png" 2>/dev/null | pnmcut -left 110 -top 298 -width 1 -height 1 |
      pnmtoplainpnm | tail -1 | awk '{ print ($1 > 130 && $2 > 150 && $3 > 170) }')
    [ "$lit" = 1 ] && xdotool key Escape
  done
}
# run_case NAME FRAMES REFERENCE ARGS... (first=FUNCTION: run instead of cut_films)
run_case() {
  local name=$1 frames=$2 reference=$3
  shift 3
  KORV_TEST_CLOCK=50 KORV_TEST_FRAMES=$frames XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" \
    XDG_RUNTIME_DIR="$out/runtime" REALWINDOW_FIRST=${first:-cut_films} reference="$src/tests/data/app/$reference" \
    realwindow_check "$name" "Korvastel" "$src/tests/data/app/$reference" "$game" "$@" || status=1
  # What a quit saves is there after the signal.
  [ -f "$out/config/korvastel/settings.ini" ] || { echo "$name: no settings saved"; status=1; }
}
xvfb_start 1024x768 || exit 1
run_case fullscreen 1 game_start.png
REALWINDOW_SIGNAL=INT run_case fullscreen-interrupted 1 game_start.png
run_case front-end 8 front_end.png
# Its items turned aside and away read as cleanly (the plate hides what is behind).
run_case front-end-turned 60 front_end_turned.png
# The 8-bit colour mode against its headless references: the hall after the
# eighth frame, and demo level 1 (-kg) after its sixth, its briefing ended.
sed 's/^vidmode="640 480 16"/vidmode="640 480 8"/' "$src/tests/data/app/Korvstel.cfg" >"$out/config/korvastel/Korvstel.cfg"
run_case front-end-8-bit 8 front_end_8.png
first=end_briefing run_case level-1-8-bit 6 level1_start_8.png -kg
cp "$src/tests/data/app/Korvstel.cfg" "$out/config/korvastel/"

# SIGTERM while a logo film plays (on the real clock) ends the game through
# its normal shutdown with 0, its settings saved.
film=$out/film
game_user_folders "$film"
cp "$src/tests/data/app/Korvstel.cfg" "$film/config/korvastel/"
XDG_DATA_HOME="$film/data" XDG_CONFIG_HOME="$film/config" XDG_RUNTIME_DIR="$film/runtime" "$game" > "$film/log" 2>&1 &
pid=$!
shown=0
if id=$(xvfb_find_window "Korvastel"); then
  # The first film is up once the window shows neither the start picture nor black.
  for _ in $(seq 1 50); do
    sleep 0.1
    xvfb_capture "$id" "$film/film.png" || continue
    "$compare" "$film/film.png" "$src/tests/data/app/game_start.png" "$film/film-frame.png" 2>/dev/null && continue
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
      /^ *Width:/ {print "w=" $NF} /^ *Height:/ {print "h=" $NF}')"
    [ "$(xvfb_pixel $((x + w / 3)) $((y + h / 3)))" != "0 0 0" ] && { shown=1; break; }
  done
fi
[ $shown = 1 ] || { echo "film-sigterm: no logo film on the screen"; status=1; }
kill -TERM $pid
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "film-sigterm: still running 10 s after SIGTERM"; status=1; kill -KILL $pid; fi
rc=0; wait $pid || rc=$?
if [ $rc != 0 ]; then echo "film-sigterm: exit code $rc after SIGTERM"; status=1
elif [ ! -f "$film/config/korvastel/settings.ini" ]; then echo "film-sigterm: no settings saved"; status=1
elif [ $shown = 1 ]; then echo "film-sigterm: ended by SIGTERM with 0 while a logo film played"; fi

# A message box (a logo film missing from the film folder, with the films
# turned on) is shown by a process of its own: SIGTERM while it is up must
# still end the game through its normal shutdown with 0. The film folder is a
# copy of the demo's without "zbx.rpl", named in the user folder's video.inf.
box=$out/box
game_user_folders "$box"
cp "$src/tests/data/app/Korvstel.cfg" "$box/config/korvastel/"
printf '[Options]\nIntro="1"\n' > "$box/config/korvastel/settings.ini"
mkdir -p "$box/data/korvastel"
cp -r "$src/data/video" "$box/films"
rm "$box/films/zbx.rpl"
echo "$box/films/" > "$box/data/korvastel/video.inf"
XDG_DATA_HOME="$box/data" XDG_CONFIG_HOME="$box/config" XDG_RUNTIME_DIR="$box/runtime" "$game" > "$box/log" 2>&1 &
pid=$!
for _ in $(seq 1 150); do [ -n "$(pgrep -P $pid)" ] && break; sleep 0.2; done
if [ -z "$(pgrep -P $pid)" ]; then
  echo "message-box: no box was shown"; status=1; kill -KILL $pid
else
  kill -TERM $pid
  for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
  if kill -0 $pid 2>/dev/null; then
    echo "message-box: still running 10 s after SIGTERM"; status=1; kill -KILL $pid
  fi
fi
rc=0; wait $pid || rc=$?
if [ $rc != 0 ]; then echo "message-box: exit code $rc after SIGTERM"; status=1
elif [ "$(wc -l < "$box/config/korvastel/settings.ini")" -le 2 ]; then echo "message-box: no settings saved"; status=1
else echo "message-box: ended by SIGTERM with 0 while a box was up"; fi
# A window maximized at the last quit is maximized again at the start: it is
# still maximized when the front end next looks at it (every 64 frames), and
# the quit saves it so. No window manager runs here, so the window keeps its
# size; what is read is the window's own state, as the game reads it.
max=$out/maximized
game_user_folders "$max"
sed 's/^flags="139"/flags="137"/' "$src/tests/data/app/Korvstel.cfg" > "$max/config/korvastel/Korvstel.cfg"
printf '[Render]\nsaved_maximized_window="1"\n[Options]\nIntro="0"\n' > "$max/config/korvastel/settings.ini"
KORV_TEST_CLOCK=50 XDG_DATA_HOME="$max/data" XDG_CONFIG_HOME="$max/config" XDG_RUNTIME_DIR="$max/runtime" \
  "$game" > "$max/log" 2>&1 &
pid=$!
if xvfb_find_window "Korvastel" >/dev/null; then
  sleep 6  # past the front end's 37th frame, when it looks at the window
  if xvfb_end_game $pid "maximized: " "$max/log"; then
    if grep -q '^saved_maximized_window="1"' "$max/config/korvastel/settings.ini"; then
      echo "maximized: the window saved as maximized came back maximized"
    else
      echo "maximized: the window was not maximized again at the start"; status=1
    fi
  else
    status=1
  fi
else
  echo "maximized: no window"; status=1; kill -KILL $pid
fi
xvfb_stop
exit $status
