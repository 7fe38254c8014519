#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own.
# Ranks: platform < core < Graph < Sstage < World < framework < Code/app, shapeview.
set -u
root=${1:-.}
cd "$root" || exit 2
dirs=()
for dir in platform core Graph Sstage World framework Code shapeview; do
  [ -d "$dir" ] && dirs+=("$dir")
done
[ ${#dirs[@]} -eq 0 ] && exit 0
# One pass: every quoted include with its file, ranked in awk.
grep -rnE '^[[:space:]]*#include[[:space:]]*"' "${dirs[@]}" \
    --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' |
awk '
BEGIN {
  rank["platform"] = 0; rank["core"] = 1; rank["Graph"] = 2; rank["Sstage"] = 3; rank["World"] = 4
  rank["framework"] = 5; rank["Code"] = 6; rank["shapeview"] = 6
  bad = 0
}
{
  file = $0; sub(/:.*/, "", file)
  dir = file; sub(/\/.*/, "", dir)
  inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
  top = inc; if (index(top, "/") == 0) next
  sub(/\/.*/, "", top)
  if (!(top in rank)) next
  if (rank[top] > rank[dir] || (rank[top] == rank[dir] && top != dir)) {
    print file " includes " inc " (layer " top " is not below " dir ")"
    bad = 1
  }
}
END { exit bad }'
