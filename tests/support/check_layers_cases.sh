#!/usr/bin/env bash
# The layer check on small trees: each case writes a few files and says
# whether the check must pass; prints the cases that went otherwise.
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# case NAME EXPECT(pass|fail) FILE:INCLUDE...
case_tree() {
  local name=$1 expect=$2; shift 2
  local tree=$work/$name
  mkdir -p "$tree"
  for entry in "$@"; do
    local file=${entry%%:*} inc=${entry#*:}
    mkdir -p "$tree/$(dirname "$file")"
    touch "$tree/$file"
    [ -n "$inc" ] && echo "#include \"$inc\"" >>"$tree/$file"
  done
  local got=pass
  bash "$check" "$tree" >"$tree.out" 2>&1 || got=fail
  if [ "$got" != "$expect" ]; then
    echo "case $name: expected $expect, got $got"; cat "$tree.out"; failed=1
  fi
}
case_tree downward pass Code/shell/a.cpp:Code/net/b.h Code/net/b.h:Code/objects/c.h Code/objects/c.h:framework/d.h framework/d.h:
case_tree same_folder pass Code/actors/a.cpp:Code/actors/b.h Code/actors/b.h:
case_tree objects_up_to_actors fail Code/objects/a.cpp:Code/actors/b.h Code/actors/b.h:
case_tree net_up_to_shell fail Code/net/a.h:Code/shell/b.h Code/shell/b.h:
case_tree engine_up_to_game fail World/a.cpp:Code/objects/b.h Code/objects/b.h:
case_tree game_to_viewer fail Code/shell/a.cpp:shapeview/b.h shapeview/b.h:
case_tree viewer_to_game fail shapeview/a.cpp:Code/objects/b.h Code/objects/b.h:
case_tree loose_game_file fail Code/a.cpp:core/b.h core/b.h:
case_tree header_circle fail Code/objects/a.h:Code/objects/b.h Code/objects/b.h:Code/objects/a.h
exit "$failed"
