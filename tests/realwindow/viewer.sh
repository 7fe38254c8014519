#!/bin/bash
# The viewer in a real window under a private X server, with the fixed clock
# of the headless reference test: after 20 frames of 50 ms its window must
# show the reference picture (full screen, the default, and windowed), and
# SIGTERM or SIGINT must end it through its normal shutdown with exit code 0.
# Drawn polygon by polygon (-S) it must show the same picture.
# Screens of 1024x768 and 1280x1024.
# Usage: viewer.sh SOURCE_DIR SHAPEVIEW COMPARE_CAPTURE [OUT_DIR]
# Exit 77 (skipped) when the X server or the capture tools are missing.
set -u
src=$1 viewer=$2 compare=$3 out=${4:-$(mktemp -d)}
for tool in Xvfb xdotool xwd xwininfo xwdtopnm pnmcut pnmtopng; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export SDL_VIDEODRIVER=x11  # the tests run with the dummy driver in the environment
source "$src/tests/realwindow/xvfb.sh"
source "$src/tests/realwindow/program.sh"
mkdir -p "$out"
cd "$src/data" || exit 1

status=0
# run_case NAME ARGS...: the viewer on the demo craft, captured after 20 frames.
run_case() {
  local name=$1
  shift
  KORV_TEST_CLOCK=50 KORV_TEST_FRAMES=20 XDG_RUNTIME_DIR="$out" \
    realwindow_check "$name" "Zobex Object Viewer - craft.fsd" \
    "$src/tests/data/viewer/craft_turning.png" "$viewer" "$@" shapes/craft.fsd || status=1
}
# A 4:3 screen shows the frame over all of it, a 5:4 one between bars.
xvfb_start 1024x768 || exit 1
run_case fullscreen
run_case windowed -W
run_case windowed-split -W -S  # drawn polygon by polygon, it turns alike
REALWINDOW_SIGNAL=INT run_case windowed-interrupted -W
xvfb_stop
xvfb_start 1280x1024 || exit 1
run_case fullscreen-5x4
exit $status
