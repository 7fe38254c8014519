#!/bin/bash
# The game's network dialogs in a real window under a private X server, with
# the first start's full-screen configuration (a 640x480 frame scaled to cover
# the 1024x768 screen). `-N` must show the session dialog centred in the
# window (its title bar's colour across the middle where a centred dialog's
# title stands, and not near the top left where the frame's own size would put
# it). A search's wait box stays over the session dialog when that is clicked.
# Then a game is created, and while its creator's options dialog is open
# a second instance finds the session, joins it and shows the team craft
# dialog, centred too. SIGTERM ends both.
# Usage: netdialog.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
for tool in Xvfb xdotool xwd xwdtopnm pnmcut pnmtopng pnmdepth pnmtoplainpnm; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
rm -rf "$out"
mkdir -p "$out"
cd "$src" || exit 1

title="41 74 122"
# Both instances keep to a port no other run on this machine holds (tests of
# other builds may hold the game's default one).
for ((i = 0; i < 20; i++)); do
  port=$((20000 + RANDOM % 20000))
  command -v ss >/dev/null && ss -uan | grep -q ":$port " || break
done

# start NAME: the game with -N and user folders of its own; its pid in $!.
start() {
  game_user_folders "$out/$1"
  cp "$src/tests/data/app/Korvstel.cfg" "$out/$1/config/korvastel/"
  # The logo films off: this is about the dialogs, which come once the front end runs.
  printf '[Options]\nIntro="0"\n' >"$out/$1/config/korvastel/settings.ini"
  KORV_NET_PORT=$port XDG_DATA_HOME="$out/$1/data" XDG_CONFIG_HOME="$out/$1/config" \
    XDG_RUNTIME_DIR="$out/$1/runtime" "$game" -N >"$out/$1.log" 2>&1 &
}
# shows X Y: true once the screen shows a title bar at the point (10 s at most).
shows() {
  for ((i = 0; i < 50; i++)); do
    [ "$(xvfb_pixel "$1" "$2")" = "$title" ] && return 0
    sleep 0.2
  done
  return 1
}
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep 0.6
}
# The UDP provider from the session dialog's list; the search takes 5 s.
pick_udp() {
  click 440 278
  click 440 320
  sleep 6
}
status=0
fail() { echo "FAIL: $*"; status=1; }

xvfb_start 1024x768 || exit 1
start host
host=$!
id=$(xvfb_find_window "Korvastel")
if [ -n "$id" ]; then
  # The 528x356 session dialog centred on the screen: its title bar from y 206 down.
  shows 512 214 && [ "$(xvfb_pixel 760 214)" = "$title" ] || fail "the session dialog is not centred"
  [ "$(xvfb_pixel 150 70)" = "$title" ] && fail "the session dialog stands near the top left"
  xvfb_capture "$id" "$out/session.png"
  pick_udp
  # Refresh searches again under the wait box; a click on the session dialog
  # meanwhile leaves the box in front (its dark face, not the session list's
  # blue, where the box covers the list).
  click 700 378
  if shows 600 354; then
    click 450 312
    sleep 0.4
    [ "$(xvfb_pixel 600 425)" = "15 16 18" ] || fail "a click on the session dialog put it over the wait box"
    xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$out/search.png"
  else
    fail "Refresh shows no wait box"
  fi
  sleep 6
  # Create: names, then OK; the options dialog stays open while the other joins.
  click 700 283
  click 560 405
  xdotool type --delay 30 "Game"
  click 560 442
  xdotool type --delay 30 "Host"
  xdotool key Return
  sleep 2
  start joiner
  joiner=$!
  # The joiner's window over the host's, its session dialog drawn: on a loaded
  # machine the second instance takes a while to start.
  for ((i = 0; i < 150; i++)); do
    [ "$(xdotool search --onlyvisible --name Korvastel 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.2
  done
  shows 512 214 || fail "the joiner shows no session dialog"
  sleep 1
  pick_udp
  click 440 338  # the session found
  click 700 341  # Join
  click 560 442
  xdotool type --delay 30 "Joiner"
  xdotool key Return
  # The 356x104 team craft dialog centred: its title bar from y 344 down.
  shows 512 352 && [ "$(xvfb_pixel 650 352)" = "$title" ] ||
    fail "the joiner shows no team craft dialog, centred"
  xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$out/team.png"
fi
[ -z "${id:-}" ] && fail "no game window"
[ $status = 0 ] && echo "the network dialogs opened centred, and a second instance joined"
for pid in ${joiner:-} $host; do
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
xvfb_stop
exit $status
