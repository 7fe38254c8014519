#!/bin/bash
# The game's network session dialog in a real window under a private X
# server: `-N` with the first start's full-screen configuration (a 640x480
# frame scaled to cover the 1024x768 screen) must show the dialog centred in
# the window (its title bar's colour across the middle column where a centred
# dialog's title stands, and not near the top left where the frame's own size
# would put it); SIGTERM then ends the game.
# Usage: netdialog.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
for tool in Xvfb xdotool xwd xwdtopnm pnmcut pnmtopng pnmdepth pnmtoplainpnm; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
game_user_folders "$out"
cp "$src/tests/data/app/Korvstel.cfg" "$out/config/korvastel/"
cd "$src" || exit 1

title="41 74 122"

xvfb_start 1024x768 || exit 1
XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" \
  KORV_NET_PORT=$((20000 + RANDOM % 20000)) "$game" -N >"$out/game.log" 2>&1 &
pid=$!
status=1
if id=$(xvfb_find_window "Korvastel"); then
  # The 528x356 dialog centred on the screen: its title bar from y 206 down.
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    if [ "$(xvfb_pixel 512 214)" = "$title" ] && [ "$(xvfb_pixel 760 214)" = "$title" ]; then
      status=0
      break
    fi
  done
  [ "$(xvfb_pixel 150 70)" = "$title" ] && status=1
  xvfb_capture "$id" "$out/session.png"
  [ $status = 0 ] && echo "the session dialog opened centred" ||
    echo "the session dialog is not centred (see $out/session.png)"
else
  echo "no game window"
fi
kill -TERM "$pid" 2>/dev/null
for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -9 "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
xvfb_stop
exit $status
