#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own or beside
# it, or when headers include each other round in a circle.
# Ranks: platform < core < Graph < Sstage < World < framework
#        < Code/objects < Code/actors < Code/net < Code/shell (the game);
#        shapeview above framework, beside the game.
set -u
root=${1:-.}
cd "$root" || exit 2
dirs=()
for dir in platform core Graph Sstage World framework Code shapeview; do
  [ -d "$dir" ] && dirs+=("$dir")
done
[ ${#dirs[@]} -eq 0 ] && exit 0
includes=$(grep -rnE '^[[:space:]]*#include[[:space:]]*"' "${dirs[@]}" \
  --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c')
bad=0
# One pass: every quoted include with its file, ranked in awk.
awk '
BEGIN {
  rank["platform"] = 0; rank["core"] = 1; rank["Graph"] = 2; rank["Sstage"] = 3; rank["World"] = 4
  rank["framework"] = 5
  rank["Code/objects"] = 6; rank["Code/actors"] = 7; rank["Code/net"] = 8; rank["Code/shell"] = 9
  rank["shapeview"] = 6
  bad = 0
}
# The layer of a path: its first folder, or its first two under Code/.
function layer(path,   l) {
  l = path; sub(/\/.*/, "", l)
  if (l == "Code") {
    if (!match(path, /^Code\/[^\/]+\//)) return "Code"
    l = substr(path, 1, RLENGTH - 1)
  }
  return l
}
{
  file = $0; sub(/:.*/, "", file)
  dir = layer(file)
  if (!(dir in rank)) { print file " is in no layer"; bad = 1; next }
  inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
  if (index(inc, "/") == 0) next
  top = layer(inc)
  if (!(top in rank)) {
    if (inc ~ /^Code\//) { print file " includes " inc " (Code/ holds only the game'"'"'s four folders)"; bad = 1 }
    next
  }
  # The viewer and the game stand side by side: neither includes the other.
  side = (dir == "shapeview" && top ~ /^Code\//) || (dir ~ /^Code\// && top == "shapeview")
  if (rank[top] > rank[dir] || (rank[top] == rank[dir] && top != dir) || side) {
    print file " includes " inc " (layer " top " is not below " dir ")"
    bad = 1
  }
}
END { exit bad }' <<<"$includes" || bad=1
# Files that include each other round in a circle: tsort names the loop.
loop=$(awk '{ file = $0; sub(/:.*/, "", file); inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
              if (index(inc, "/")) print file, inc }' <<<"$includes" | tsort 2>&1 >/dev/null)
if [ -n "$loop" ]; then
  echo "headers include each other round in a circle:"
  grep -v 'input contains a loop' <<<"$loop" | sed 's/^tsort: /  /'
  bad=1
fi
exit "$bad"
