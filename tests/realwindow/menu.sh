#!/bin/bash
# The game's menu bar in a real window under a private X server: the game
# starts windowed into level 1 (the developer quick start), the briefing is
# skipped with Space, then mouse clicks open the Help popup and choose
# "About..."; the about box must come up over the level (its title bar's
# colour where the box stands), and SIGTERM must then end the game with 0.
# Usage: menu.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
for tool in Xvfb xdotool xwd xwininfo xwdtopnm pnmcut pnmtopng pnmdepth pnmtoplainpnm; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
game_user_folders "$out"
# The first start's configuration, in a window (no full-screen flag 2).
sed 's/^flags="139"/flags="137"/' "$src/tests/data/app/Korvstel.cfg" >"$out/config/korvastel/Korvstel.cfg"
cd "$src" || exit 1


xvfb_start 1024x768 || exit 1
XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" \
  "$game" -kg >"$out/game.log" 2>&1 &
pid=$!
status=1
# where: the window's place on the screen (it is placed again as the
# graphics start), into x and y.
where() {
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
}
if id=$(xvfb_find_window "Korvastel"); then
  # Space ends the briefing; the level's menu bar is then drawn at the top.
  for ((i = 0; i < 50; i++)); do
    xdotool key space
    sleep 0.2
    where
    [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ] && break
  done
  # Help, then its first item.
  xdotool mousemove $((x + 178)) $((y + 10)) click 1
  sleep 1
  xdotool mousemove $((x + 191)) $((y + 34)) click 1
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    # The box is centred in the client area below the menu bar: its title bar
    # is about 200 to 217 pixels down the window.
    if [ "$(xvfb_pixel $((x + 228)) $((y + 208)))" = "41 74 122" ]; then
      status=0
      break
    fi
  done
  xvfb_capture "$id" "$out/about.png"
  [ $status = 0 ] && echo "the menu bar's About item opened the about box" ||
    echo "no about box after Help / About... (see $out/about.png)"
else
  echo "no window titled 'Korvastel'"
fi
kill -TERM "$pid"
for ((i = 0; i < 100; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "still running 10 s after SIGTERM"; kill -KILL "$pid"; status=1
fi
wait "$pid" || { echo "exit code $? after SIGTERM"; cat "$out/game.log"; status=1; }
xvfb_stop
exit $status
