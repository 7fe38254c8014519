#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test; prints CTest's summary.
set -eu
. "$(dirname "$0")/tools/setup.sh"
korv_install_packages
korv_build "$KORV_BUILD" "$@"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
cd "$KORV_BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600
