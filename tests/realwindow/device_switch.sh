#!/bin/bash
# The 3D device changed in the graphics options sheet, in a real window under
# a private X server, as a player does it: a start on the mono software device
# in a 640 x 480 window (Cancel at the start-up question), demo level 1 (the
# developer quick start), its briefing ended with Space; then Game / Graphics
# options... picks "(S3 native) Software 3D device" at 640 x 480, and later
# "(Display) Software 3D device", the Direct3D device.
#  - The S3 device's picture must look as the Direct3D device's of the same
#    view, cell by cell of a 16 x 12 grid over the window below its menu bar:
#    the whole window (a picture shrunk into its top left corner leaves the
#    rest black) in the colours of a true-colour device (the door made while
#    the mono device ran is orange, not navy; the struts grey, not blue).
#  - The Direct3D device's picture after the S3 device's is the reference.
# SIGTERM must end the game with 0.
# Usage: device_switch.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
cd "$src" || exit 1
rm -rf "$out"
game_user_folders "$out"
# The mono device's configuration, windowed: type 5, its identity, flags
# 0x2291 (identity given, mono, own texture palettes, never render into system
# memory, the ramp device's default).
cat >"$out/config/korvastel/Korvstel.cfg" <<'EOF'
[Current]
type="5"
vidmode="640 480 16"
flags="8849"
user_3d_caps="368"
user_mag_filt="1"
user_min_filt="4"
drvdata="000000000000000000000000000000004B5233444D4F010091114B4F525600020000000000000000000000000000000000000000000000000000000000000000"
EOF
printf '[Options]\nIntro="0"\n' >"$out/config/korvastel/settings.ini"

where() {
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
    /^ *Width:/ {print "w=" $NF} /^ *Height:/ {print "h=" $NF}')"
}

# cells IMAGE.png LEFT TOP WIDTH HEIGHT: the mean colour of each cell of a
# 16 x 12 grid over that part of the picture, one "column row red green blue"
# line per cell.
cells() {
  pngtopnm "$1" | pnmcut -left "$2" -top "$3" -width "$4" -height "$5" | pnmscale -xsize 16 -ysize 12 |
    pnmdepth 255 | pnmtoplainpnm |
    awk 'NR > 3 { for (i = 1; i <= NF; i++) v[n++] = $i }
         END { for (k = 0; k < n / 3; k++) print k % 16, int(k / 16), v[3 * k], v[3 * k + 1], v[3 * k + 2] }'
}

# picture NAME: the window's picture below its menu bar as NAME.png.
picture() {
  where
  xvfb_capture "$id" "$out/$1-window.png" || return 1
  pngtopnm "$out/$1-window.png" | pnmcut -left 0 -top $((h - 480)) -width 640 -height 480 | pnmtopng >"$out/$1.png"
}

# click X Y: a click at a point of the window.
click() {
  xvfb_click $((x + $1)) $((y + $2))
  sleep 1
}

# choose_device ROW: Game / Graphics options..., the device list's entry ROW
# (0 the S3 device, 1 the Direct3D device), the mode 640 x 480 (the third of
# the list), OK.
choose_device() {
  local top i
  where
  click 69 10
  click 108 51
  # The sheet is centred on the window; its title bar is found by its colour.
  for ((i = 0; i < 20; i++)); do
    sleep 0.5
    top=$(xwd -silent -root | xwdtopnm 2>/dev/null | pnmcut -left $((x + w / 2)) -top 0 -width 1 -height 768 |
      pnmdepth 255 | pnmtoplainpnm | awk 'NR > 3 && $1 == 41 && $2 == 74 && $3 == 122 { print NR - 4; exit }')
    [ -n "$top" ] && break
  done
  [ -n "$top" ] || { echo "no graphics options sheet"; return 1; }
  local left=$((w / 2 - 219))
  top=$((top - 1 - y))
  click $((left + 399)) $((top + 91))
  click $((left + 120)) $((top + 115 + 17 * $1))
  click $((left + 60)) $((top + 147 + 17 * 2))
  click $((left + 154)) $((top + 356))
  sleep 3
}

# misses A.png B.png: how many cells of the two pictures differ.
misses() {
  paste <(cells "$1" 0 0 640 480) <(cells "$2" 0 0 640 480) |
    awk '{ d = sqrt(($3 - $8) ^ 2 + ($4 - $9) ^ 2 + ($5 - $10) ^ 2); if (d > 24) n++ } END { print n + 0 }'
}

status=1
xvfb_start 1024x768 || exit 1
XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime" "$game" -kg \
  >"$out/game.log" 2>&1 &
pid=$!
if id=$(xvfb_find_window "Korvastel"); then
  sleep 1
  xdotool key Escape  # Cancel at the question: the configuration as it stands
  # Space ends the briefing; the level's menu bar is then drawn at the top.
  for ((i = 0; i < 60; i++)); do
    xdotool key space
    sleep 0.3
    where
    [ "$(xvfb_pixel $((x + 5)) $((y + 5)))" = "36 36 36" ] && break
  done
  sleep 2
  if choose_device 0 && picture s3 && choose_device 1 && picture direct3d; then
    amiss=$(misses "$out/s3.png" "$out/direct3d.png")
    # The door ahead, made on the mono device: orange (red well above blue).
    door=$(cells "$out/s3.png" 0 0 640 480 | awk '$1 == 8 && $2 == 6 { print ($3 > $5 + 60) }')
    if [ "$amiss" -le 2 ] && [ "$door" = 1 ]; then
      echo "the S3 device's picture fills the window in the Direct3D device's colours"
      status=0
    else
      echo "the S3 device's picture differs from the Direct3D device's in $amiss cells, door orange: $door" \
        "(see $out/s3.png, $out/direct3d.png)"
    fi
  fi
else
  echo "no window titled 'Korvastel'"
fi
xvfb_end_game "$pid" "" "$out/game.log" || status=1
xvfb_stop
exit $status
