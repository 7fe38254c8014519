#!/usr/bin/env bash
# The start-up session dialog in a real window: `idle_app -N` under a private
# X server, on two screen sizes, with the accelerated and the software
# renderer. Each run checks that the dialog's controls are drawn, and works
# them with the mouse and the keyboard where they are drawn: the provider list
# opens and takes a pick, Create opens the create dialog and Escape closes it,
# typed names show in its fields, and Enter (its default button, OK) creates
# the session, so that start-up goes on to the program's main window.
#
# session_dialog.sh IDLE_APP [OUT_DIR], run from the source folder (the program
# reads data/strings there); exits 77 (skipped) without an X server.
set -u

app=${1:?usage: session_dialog.sh IDLE_APP [OUT_DIR]}
out=${2:-$(mktemp -d)}
mkdir -p "$out"
for tool in Xvfb xdotool xwd xwdtopnm pngtopnm pnmtopng pamcut ppmhist; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/realwindow/xvfb.sh
source "$here/xvfb.sh"

# Where the controls are drawn in the dialog's window (pixels): the session
# dialog is centred in its 640x480 window, the create dialog over it.
PROVIDERS="250 134"
PROVIDER_UDP="250 176"   # second entry of the opened provider list
PROVIDER_POPUP="70 150 360 40"
SESSION_LIST="140 200 360 100"
CREATE="508 139"
CREATE_DIALOG="52 176 536 150"
SESSION_NAME="320 263"
SESSION_NAME_FIELD="192 254 260 18"
PLAYER_NAME="320 299"
PLAYER_NAME_FIELD="192 290 260 18"

fail() { echo "FAIL ($run): $*"; failed=1; }

# A port for the run's sessions that no other program on the machine holds:
# below the range the system hands out to sockets bound to port 0 (the other
# network tests' hosts and clients), and not bound now. A session of another
# program on it answers the search (which then ends at once) and keeps the
# run's own session from being made.
free_port() {
  local low=32768 high p i
  read -r low high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  [ "$low" -gt 21024 ] || low=32768
  for ((i = 0; i < 100; i++)); do
    p=$((20000 + RANDOM % (low - 20000)))
    command -v ss >/dev/null && ss -uan | grep -q ":$p " && continue
    echo "$p"
    return 0
  done
  echo "$p"
}

# region FILE X Y W H: the part of a capture as a PPM on standard output.
region() {
  pngtopnm "$1" | pamcut -left "$2" -top "$3" -width "$4" -height "$5"
}
# colours FILE [X Y W H]: how many colours the capture (or part) has.
colours() {
  if [ $# -gt 1 ]; then region "$@"; else pngtopnm "$1"; fi | ppmhist -noheader | wc -l
}
# changed A B X Y W H: true when the region differs between two captures.
changed() {
  local a=$1 b=$2
  shift 2
  ! cmp -s <(region "$a" "$@") <(region "$b" "$@")
}
click() {
  xdotool mousemove --window "$win" $1 $2 click 1
  sleep 0.6
}
shot() {
  sleep 0.4
  xvfb_capture "$win" "$out/$run-$1.png"
  echo "$out/$run-$1.png"
}

one_run() {
  local screen=$1 renderer=$2
  run="$screen-$renderer"
  xvfb_start "$screen" || { fail "no X server"; return; }
  local home
  home=$(mktemp -d)
  # The test run may ask for headless SDL; this one needs the X server. A
  # runtime folder of its own keeps it from taking another test's running
  # program for an earlier instance of itself.
  mkdir -m 700 "$home/run"
  # A port of its own too: the session it creates must not meet another's.
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run SDL_VIDEODRIVER=x11 \
    SDL_RENDER_DRIVER=$renderer KORV_NET_PORT=$(free_port) \
    "$app" -N >"$out/$run.log" 2>&1 &
  local pid=$!
  win=$(xvfb_find_window "^Network Game$" 20)
  if [ -z "$win" ]; then
    fail "the session dialog's window did not open"
  else
    local first popup picked create named i
    # A loaded machine may take a while to draw the first frame.
    for ((i = 0; i < 40; i++)); do
      first=$(shot start)
      [ "$(colours "$first")" -ge 8 ] && [ "$(colours "$first" $SESSION_LIST)" -ge 3 ] && break
    done
    [ "$(colours "$first")" -ge 8 ] || fail "the window is one flat colour: no control is drawn"
    [ "$(colours "$first" $SESSION_LIST)" -ge 3 ] || fail "the session list is not drawn"

    click $PROVIDERS
    popup=$(shot popup)
    changed "$first" "$popup" $PROVIDER_POPUP || fail "a click on the provider box opens no list"

    # Picking the provider looks for sessions for five seconds under a wait
    # window; the list shows "(none)" again when it is done.
    click $PROVIDER_UDP
    local waited=0
    for ((i = 0; i < 60; i++)); do
      picked=$(shot picked)
      if changed "$first" "$picked" $SESSION_LIST; then
        waited=1
      elif [ "$waited" = 1 ]; then
        break
      fi
      sleep 0.2
    done
    [ "$waited" = 1 ] || fail "no wait window while sessions are looked for"
    changed "$first" "$picked" $PROVIDER_POPUP && fail "the provider list stayed open"
    changed "$first" "$picked" 70 125 340 18 || fail "the picked provider is not shown"

    click $CREATE
    create=$(shot create)
    changed "$picked" "$create" $CREATE_DIALOG || fail "Create opens no dialog where it is drawn"
    # Escape cancels it; a second Create brings it back.
    xdotool key Escape
    local cancelled
    cancelled=$(shot cancelled)
    changed "$picked" "$cancelled" $CREATE_DIALOG && fail "Escape does not cancel the create dialog"
    click $CREATE

    click $SESSION_NAME
    xdotool type --delay 30 "Xvfb game"
    click $PLAYER_NAME
    xdotool type --delay 30 "Tester"
    named=$(shot named)
    changed "$create" "$named" $SESSION_NAME_FIELD || fail "typed text does not show in the session name"
    changed "$create" "$named" $PLAYER_NAME_FIELD || fail "typed text does not show in the player name"

    # Enter presses the default button, OK.
    xdotool key Return
    xvfb_find_window "^Orvo Application Framework" 20 >/dev/null ||
      fail "OK did not create the session: start-up did not go on to the main window"
  fi
  kill "$pid" 2>/dev/null
  for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$home"
  xvfb_stop
  [ "$failed" = 1 ] && sed 's/^/  log: /' "$out/$run.log"
}

failed=0
for screen in 800x600 1280x1024; do
  for renderer in opengl software; do
    one_run "$screen" "$renderer"
  done
done
[ "$failed" = 0 ] && echo "session dialog: all runs passed (captures in $out)"
exit "$failed"
