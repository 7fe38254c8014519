# Shared set-up of ./play.sh and ./test.sh: Debian packages, configure, build.
# Sourced, not run. Sets KORV_BUILD to the build folder.

KORV_PACKAGES="cmake ninja-build g++ pkg-config libsdl2-dev libopenal-dev libenet-dev libimgui-dev \
libstb-dev libfreetype-dev fonts-dejavu-core libavformat-dev libavcodec-dev libswscale-dev \
libswresample-dev libavutil-dev ffmpeg googletest libgtest-dev libgmock-dev libbenchmark-dev clang \
xvfb xauth x11-apps x11-utils xdotool netpbm locales ccache lld"

# A locale whose decimal separator is a comma, for the test that number text
# ignores the locale; made once, as root (the test makes its own otherwise).
korv_make_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
  fi
  return 0
}

korv_install_packages() {
  korv_install_missing_packages || return 1
  korv_make_locale
}

korv_install_missing_packages() {
  local missing=()
  for p in $KORV_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null && apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null || {
      echo "apt-get install failed" >&2; return 1; }
  else
    echo "Missing packages. Run as root, or install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    return 1
  fi
}

# korv_build DIR [CMAKE_ARGS...]: configures DIR and builds every target, or
# only those of KORV_TARGETS when it is set (a space-separated list).
korv_build() {
  local dir=$1; shift
  cmake -S "$KORV_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  local targets=()
  [ -n "${KORV_TARGETS:-}" ] && targets=(--target $KORV_TARGETS)
  # The test programs' precompiled headers: ccache keeps what is compiled
  # with one only when told to let their macros and times be.
  CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros \
    cmake --build "$dir" -j "$(nproc)" "${targets[@]}" || return 1
}

# What ./play.sh needs: the game, the viewer and the demo data made at build time.
KORV_PLAY_TARGETS="korvastel shapeview korv_wavs"

KORV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KORV_BUILD=${KORV_BUILD:-$KORV_ROOT/build}
