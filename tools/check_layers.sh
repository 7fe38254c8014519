#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own.
# Ranks: platform < core < Graph < Sstage < World < framework < Code/app, shapeview.
set -u
root=${1:-.}
cd "$root" || exit 2
rank() {
  case "$1" in
    platform) echo 0 ;; core) echo 1 ;; Graph) echo 2 ;; Sstage) echo 3 ;; World) echo 4 ;;
    framework) echo 5 ;; Code) echo 6 ;; shapeview) echo 6 ;; *) echo -1 ;;
  esac
}
bad=0
for dir in platform core Graph Sstage World framework Code shapeview; do
  [ -d "$dir" ] || continue
  mine=$(rank "$dir")
  while IFS= read -r line; do
    file=${line%%:*}
    inc=$(sed -E 's/.*#include[[:space:]]*"([^"]+)".*/\1/' <<<"${line#*:}")
    top=${inc%%/*}
    [ "$top" = "$inc" ] && continue
    theirs=$(rank "$top")
    [ "$theirs" -lt 0 ] && continue
    if [ "$theirs" -gt "$mine" ] || { [ "$theirs" -eq "$mine" ] && [ "$top" != "$dir" ]; }; then
      echo "$file includes $inc (layer $top is not below $dir)"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#include[[:space:]]*"' "$dir" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' | sed -E 's/^([^:]+):[0-9]+:/\1:/')
done
exit $bad
