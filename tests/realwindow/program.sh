# Sourced by the real-window tests after xvfb.sh: one run of a program whose
# window, after its fixed frames (KORV_TEST_CLOCK, KORV_TEST_FRAMES), must show
# a reference picture, and which SIGTERM (or REALWINDOW_SIGNAL) must end with
# exit code 0. REALWINDOW_FIRST names a function of the caller's run once with
# the window's id as soon as the window is up, before it is looked at.
# Needs $compare (the compare_capture program) and $out (a folder for the
# captures, the frames read from them and the program's output).

# realwindow_check NAME TITLE REFERENCE.png PROGRAM ARGS...
realwindow_check() {
  local name=$1 title=$2 reference=$3 pid id rc i ok=0
  shift 3
  "$@" >"$out/$name.log" 2>&1 &
  pid=$!
  if ! id=$(xvfb_find_window "$title"); then
    echo "$name: no window titled '$title'"; kill -KILL "$pid"; cat "$out/$name.log"; return 1
  fi
  [ -n "${REALWINDOW_FIRST:-}" ] && "$REALWINDOW_FIRST" "$id"
  # The frames are drawn once the window is up; the picture then holds still.
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    xvfb_capture "$id" "$out/$name.png" || continue
    if "$compare" "$out/$name.png" "$reference" "$out/$name-frame.png" 2>"$out/$name.compare"; then
      ok=1; break
    fi
  done
  if [ $ok = 0 ]; then
    echo "$name: the window does not show $reference"; cat "$out/$name.compare"
  fi
  xvfb_end_game "$pid" "$name: " "$out/$name.log" "${REALWINDOW_SIGNAL:-TERM}" || return 1
  [ $ok = 1 ] && echo "$name: matches $(basename "$reference"), ended by SIG${REALWINDOW_SIGNAL:-TERM} with 0"
  [ $ok = 1 ]
}
