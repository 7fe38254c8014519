#!/usr/bin/env bash
# Installs what the build needs, builds the game and its data (./test.sh builds
# the rest), and starts the game on the bundled demo data.
set -eu
. "$(dirname "$0")/tools/setup.sh"
korv_install_packages
KORV_TARGETS=$KORV_PLAY_TARGETS korv_build "$KORV_BUILD"
cd "$KORV_ROOT"
if [ -x "$KORV_BUILD/korvastel" ]; then
  exec "$KORV_BUILD/korvastel" "$@"
elif [ -x "$KORV_BUILD/shapeview" ]; then
  cd data && exec "$KORV_BUILD/shapeview" "${@:-shapes/craft.fsd}"
else
  exec "$KORV_BUILD/tools/idle_app" "$@"
fi
