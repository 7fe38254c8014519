#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test; prints CTest's summary.
set -eu
. "$(dirname "$0")/tools/setup.sh"
korv_install_packages
korv_build "$KORV_BUILD" "$@"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
cd "$KORV_BUILD"
# Two tests a core: a test spends more than half its time waiting (frames held
# to their rate, peers on loopback, a program starting), so with one a core the
# cores stand idle over half the time. (The real-window tests run one at a
# time: tests/CMakeLists.txt.)
ctest --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 600
