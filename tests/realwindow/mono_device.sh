#!/bin/bash
# The mono software device in a real window under a private X server, as a
# player gets it: a first start with no graphics configuration, Cancel (Esc)
# at the question, and the game runs full screen at 512 x 384 on that device.
#  - The hall, after eight frames of the fixed clock of the headless start-up
#    test: its textured walls, ceiling and floor must look as the 3D device's
#    reference picture of the same frame, cell by cell of a 16 x 12 grid
#    (the menu items' rows are left out: that device draws flat-coloured
#    polygons in its intensity shades only).
#    The border round the view must be one colour, the view's background:
#    the loading picture shown before the hall must not stay there.
#  - Level 1 (Space on the normal game, Return after its briefing): the walls
#    ahead must show in their texture's grey, not black.
# SIGTERM must end each run with 0.
# Usage: mono_device.sh SOURCE_DIR KORVASTEL [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 game=$2 out=${3:-$(mktemp -d)}
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
xvfb_need_tools
cd "$src" || exit 1

# cells IMAGE.png [LEFT TOP WIDTH HEIGHT]: the mean colour of each cell of a
# 16 x 12 grid over the picture (or that part of it), one "column row red
# green blue" line per cell.
cells() {
  local part=(cat)
  [ $# = 5 ] && part=(pnmcut -left "$2" -top "$3" -width "$4" -height "$5")
  pngtopnm "$1" | "${part[@]}" | pnmscale -xsize 16 -ysize 12 | pnmdepth 255 | pnmtoplainpnm |
    awk 'NR > 3 { for (i = 1; i <= NF; i++) v[n++] = $i }
         END { for (k = 0; k < n / 3; k++) print k % 16, int(k / 16), v[3 * k], v[3 * k + 1], v[3 * k + 2] }'
}

# start NAME [ENV...]: a first start in fresh user folders (no films), the
# question answered with Esc (Cancel); sets pid and id.
start() {
  local name=$1
  shift
  game_user_folders "$out/$name"
  printf '[Options]\nIntro="0"\n' >"$out/$name/config/korvastel/settings.ini"
  env "$@" XDG_DATA_HOME="$out/$name/data" XDG_CONFIG_HOME="$out/$name/config" \
    XDG_RUNTIME_DIR="$out/$name/runtime" "$game" >"$out/$name/game.log" 2>&1 &
  pid=$!
  id=$(xvfb_find_window "Korvastel") || { echo "$name: no window titled 'Korvastel'"; return 1; }
  sleep 1
  xdotool key Escape
}

# on_mono NAME: the configuration the game saved is the mono device's.
on_mono() {
  grep -q '^vidmode="512 384 16"' "$out/$1/config/korvastel/Korvstel.cfg" 2>/dev/null ||
    { echo "$1: not on the mono device at 512 x 384:"; cat "$out/$1/config/korvastel/Korvstel.cfg"; return 1; }
}

# hall_misses PICTURE: how many cells of the hall's walls, ceiling and floor
# differ from the 3D device's reference frame. A first start's view has a
# border of 1: 448 x 336 of the 512 x 384 screen, shown twice the size.
hall_misses() {
  paste <(cells "$1" 64 48 896 672) <(cells "$src/tests/data/app/front_end.png") |
    awk '$2 <= 3 || $2 >= 8 { d = sqrt(($3 - $8) ^ 2 + ($4 - $9) ^ 2 + ($5 - $10) ^ 2); if (d > 24) n++ }
         END { print n + 0 }'
}

# border_misses PICTURE: how many cells of the border round the view (the
# strips above, below and beside it) are not the one background colour: the
# picture shown before the hall (the loading screen) must not stay there.
border_misses() {
  local picture=$1 strip
  for strip in "0 0 1024 48" "0 720 1024 48" "0 0 64 768" "960 0 64 768"; do
    cells "$picture" $strip
  done | awk 'NR == 1 { r = $3; g = $4; b = $5 }
              { d = sqrt(($3 - r) ^ 2 + ($4 - g) ^ 2 + ($5 - b) ^ 2); if (d > 6) n++ }
              END { print n + 0 }'
}

# hall_and_border_misses PICTURE: both of the above.
hall_and_border_misses() {
  echo $(($(hall_misses "$1") + $(border_misses "$1")))
}

# level_misses PICTURE: how many cells of the walls ahead (rows 1 to 3,
# columns 3 to 12) are not in the grey of level 1's steel texture: black, or
# bluish as the hall's walls (the briefing's picture is dark).
level_misses() {
  cells "$1" |
    awk '$2 >= 1 && $2 <= 3 && $1 >= 3 && $1 <= 12 && (($3 + $4 + $5) / 3 < 40 || $5 - $3 > 20) { n++ }
         END { print n + 0 }'
}

# expect NAME MEASURE WHAT: captures the window up to 40 times, half a second
# apart, until MEASURE finds no cell amiss; then ends the game and checks
# that it ran on the mono device.
expect() {
  local name=$1 measure=$2 what=$3 misses=? i ok=0
  for ((i = 0; i < 40; i++)); do
    sleep 0.5
    xvfb_capture "$id" "$out/$name.png" || continue
    misses=$("$measure" "$out/$name.png")
    [ "$misses" = 0 ] && { ok=1; break; }
  done
  if [ $ok = 1 ]; then
    echo "$name: $what"
  else
    echo "$name: not $what: $misses cells amiss (see $out/$name.png)"
  fi
  xvfb_end_game "$pid" "$name: " "$out/$name/game.log" || ok=0
  on_mono "$name" || ok=0
  [ $ok = 1 ]
}

status=0
rm -rf "$out"
mkdir -p "$out"
xvfb_start 1024x768 || exit 1

# The hall, frame 8 of the fixed clock.
if start hall KORV_TEST_CLOCK=50 KORV_TEST_FRAMES=8; then
  expect hall hall_and_border_misses \
    "walls, ceiling and floor as the 3D device draws them, the border round them cleared" || status=1
else
  status=1
fi

# Level 1 on the real clock.
if start level; then
  sleep 4
  xdotool key space
  sleep 6
  xdotool key Return
  expect level level_misses "the walls ahead in the steel's grey" || status=1
else
  status=1
fi
xvfb_stop
exit $status
