#!/bin/bash
# The game in a real window under a private X server, with the fixed clock of
# the headless start-up test: after its first frame the window must show the
# same reference picture (the start picture), after its eighth the front end
# (its hall with the normal game's item ahead, selected), and SIGTERM or SIGINT
# must end it through its normal shutdown (no confirmation) with exit code 0. Run from the source folder, as play.sh runs
# it, with user folders of its own.
# Usage: game.sh SOURCE_DIR KORVASTEL COMPARE_CAPTURE [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 compare=$3 out=${4:-$(mktemp -d)}
for tool in Xvfb xdotool xwd xwininfo xwdtopnm pnmcut pnmtopng; do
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
# run_case NAME FRAMES REFERENCE ARGS...
run_case() {
  local name=$1 frames=$2 reference=$3
  shift 3
  KORV_TEST_CLOCK=50 KORV_TEST_FRAMES=$frames XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" \
    XDG_RUNTIME_DIR="$out/runtime" \
    realwindow_check "$name" "Korvastel" "$src/tests/data/app/$reference" "$game" "$@" || status=1
  # What a quit saves is there after the signal.
  [ -f "$out/config/korvastel/settings.ini" ] || { echo "$name: no settings saved"; status=1; }
}
xvfb_start 1024x768 || exit 1
run_case fullscreen 1 game_start.png
REALWINDOW_SIGNAL=INT run_case fullscreen-interrupted 1 game_start.png
run_case front-end 8 front_end.png

# A message box (with the logo films turned on, the demo's missing ones each
# give one) is shown by a process of its own: SIGTERM while it is up must
# still end the game through its normal shutdown with 0.
box=$out/box
rm -rf "$box"; mkdir -p "$box/config/korvastel" "$box/runtime"; chmod 700 "$box/runtime"
cp "$src/tests/data/app/Korvstel.cfg" "$box/config/korvastel/"
printf '[Options]\nIntro="1"\n' > "$box/config/korvastel/settings.ini"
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
xvfb_stop
exit $status
