#!/usr/bin/env bash
# Regenerates the binary files of the demo data set from their sources with
# the programs in tools/. The outputs are committed under data/, so a normal
# build does not need this; run it after changing a tool or a source picture.
#   tools/make_data.sh [build folder] [output folder, data/ when not given]
# CI makes them into a folder of its own and compares (.ci/run).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target imgconv mkfont mkpalette >/dev/null
t=$build/tools
ttf=/usr/share/fonts/truetype/dejavu
src=$root/data/src
d=${2:-$root/data}
mkdir -p "$d"

# Fonts, rendered from the DejaVu fonts (fonts-dejavu-core).
"$t/mkfont" ufn "$ttf/DejaVuSans.ttf" 9 "$d/san8.ufn"
"$t/mkfont" ufn "$ttf/DejaVuSansMono.ttf" 8 "$d/8x8.ufn"
"$t/mkfont" ufn "$ttf/DejaVuSerif.ttf" 15 "$d/srf30.ufn"
"$t/mkfont" fixed "$ttf/DejaVuSansMono.ttf" 9 6 9 "$d/font69"

# The display palette and its inverse table.
"$t/mkpalette" "$d/COLS.FCD" "$d/COLS.FPI"

# Pictures and textures drawn as PNG under data/src/.
if [ -d "$src" ]; then
  for png in "$src"/textures/*.png; do
    [ -e "$png" ] || continue
    "$t/imgconv" sur "$png" "$d/$(basename "${png%.png}").sur" --texture --mips 3 --rle
  done
  for png in "$src"/pictures/*.png; do
    [ -e "$png" ] || continue
    "$t/imgconv" sur "$png" "$d/$(basename "${png%.png}").sur" --rle
  done
fi

# Full-screen pictures of the film folder, and the camera and replay
# indicators of the level frame (found through the shape folder): mkscreens
# draws their PNG sources, which imgconv turns into surface texture files, and
# the high-score window's background bitmap "Hi_score.bmp".
cmake --build "$build" --target mkscreens >/dev/null
mkdir -p "$d/src/video" "$d/src/indicators" "$d/video" "$d/shapes"
"$t/mkscreens" "$ttf/DejaVuSans-Bold.ttf" "$d/src/video" "$d/src/indicators" "$d"
for png in "$d"/src/video/*.png; do
  case $(basename "$png") in
  # The network game's session-lost picture is read as a PCX picture.
  sesslost.png) "$t/imgconv" pcx "$png" "$d/video/sesslost.pcx" ;;
  *) "$t/imgconv" sur "$png" "$d/video/$(basename "${png%.png}").sur" --indexed --rle ;;
  esac
done
for png in "$d"/src/indicators/*.png; do
  "$t/imgconv" sur "$png" "$d/shapes/$(basename "${png%.png}").sur" --rle
done

# Demo shapes with their companions and textures.
cmake --build "$build" --target mkshapes >/dev/null
mkdir -p "$d/shapes"
"$t/mkshapes" "$d/shapes"

# The generic robot's mode animations and their anim list, the families'
# shapes (with the flyer's husk), and their wrecks in the demo episode's level folder.
cmake --build "$build" --target mkrobots >/dev/null
mkdir -p "$d/shapes/levels/Demo"
"$t/mkrobots" "$d/shapes" "$d/shapes/levels/Demo"

# The frame-rate read-out's digits, found through the shapes' texture path.
cmake --build "$build" --target mkdigits >/dev/null
"$t/mkdigits" "$ttf/DejaVuSansMono-Bold.ttf" "$d/shapes/digits3d.sur"

# Explosion shapes with their frame atlases, the black hole's swirl and the
# core of level 3's breach, and the demo robot's wreck in the demo episode's
# level folder, where wrecks are loaded from.
cmake --build "$build" --target mkeffects >/dev/null
mkdir -p "$d/shapes/levels/Demo"
"$t/mkeffects" "$d/shapes" "$d/shapes/levels/Demo"

# The front end's menu item shapes and its craft, in the front-end folder.
cmake --build "$build" --target mkgui >/dev/null
for folder in gui guiD guiF; do  # the front end's folder of each language
  mkdir -p "$d/shapes/$folder"
  "$t/mkgui" "$d/shapes/$folder"
done

# The levels' world files with their room and wall shapes and textures, built
# from the level sources in tools/levels/ (the format: tools/mklevel.cpp).
cmake --build "$build" --target mklevel >/dev/null
for lvl in "$root"/tools/levels/*.lvl; do
  "$t/mklevel" "$lvl" "$d"
done

# The capture-the-flag flags of the arena, in its level folder.
cmake --build "$build" --target mkctf >/dev/null
mkdir -p "$d/shapes/levels/Arena"
"$t/mkctf" "$d/shapes/levels/Arena"

# The star map, the animated surface types and the surface shapes; the cell
# sheets of the surfaces become textures beside the shapes.
cmake --build "$build" --target mkstars >/dev/null
mkdir -p "$d/src/surfaces" "$d/shapes/levels/Demo"
"$t/mkstars" "$d" "$d/shapes/levels/Demo" "$d/src/surfaces"
for png in "$d"/src/surfaces/*.png; do
  "$t/imgconv" sur "$png" "$d/shapes/levels/Demo/$(basename "${png%.png}").sur" --texture --mips 3 --rle
done

# The packed archive of the data folder, korvstel.zap: the star map is
# shipped in it alone (a loose STARMAP.FSM put beside it is read instead).
cmake --build "$build" --target mkfastfile >/dev/null
packed=$(mktemp -d)
mv "$d/STARMAP.FSM" "$packed/"
"$t/mkfastfile" "$packed" "$d/korvstel.zap"
rm -rf "$packed"

# The doors, switches, fans, lifts and pickups of the demo levels and the
# arena: the level folders' shapes and animations, and the pickups in the
# common one.
cmake --build "$build" --target mkdoors >/dev/null
mkdir -p "$d/shapes/levels/Demo" "$d/shapes/levels/Arena"
"$t/mkdoors" "$d/shapes/levels/Demo" "$d/shapes"
"$t/mkdoors" "$d/shapes/levels/Arena" "$d/shapes"  # the arena's gatehouses, switch and fan

# The player craft's cockpit shell and parts, the stardust motes and the
# waypoint marker.
cmake --build "$build" --target mkcraft >/dev/null
"$t/mkcraft" "$d/shapes"
# Weapon shapes: projectiles, bombs, barrels with their outside twins, muzzle
# flashes, the teleport effect and the pickups of lost guns, the pickups also
# in the demo episode's and the arena's level folders for the pickups the
# levels place.
cmake --build "$build" --target mkweapons >/dev/null
mkdir -p "$d/shapes/levels/Demo"
"$t/mkweapons" "$d/shapes" "$d/shapes/levels/Demo" "$d/shapes/levels/Arena"

# The stationary and special robots, the keybot, the robot generator and the
# tracking guns: shapes and arm animations in the common folder, the
# level-folder shapes (stillbots, the generator and its stand, the gun again
# with its wreck) in the demo episode's.
cmake --build "$build" --target mkspecial >/dev/null
mkdir -p "$d/shapes/levels/Demo"
"$t/mkspecial" "$d/shapes" "$d/shapes/levels/Demo"

# The demo levels' robnav files, made from their rooms ("demo1.dat" -> "demo1.dan").
cmake --build "$build" --target mkrobnav >/dev/null
# The levels made above into the output folder, else the committed ones.
levels=$d
[ -e "$levels/demo1.dat" ] || levels=$root/data
for level in "$levels"/demo[0-9].dat; do
  [ -e "$level" ] || continue
  name=$(basename "$level")
  source=$root/tools/levels/${name%.dat}.lvl
  if [ -e "$source" ]; then
    "$t/mkrobnav" "$level" "$d/${name%?}n" "$source"
  else
    "$t/mkrobnav" "$level" "$d/${name%?}n"
  fi
done
