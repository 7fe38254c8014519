#!/usr/bin/env bash
# Lists the global functions defined in Code/ that the game program does not
# reach: the program is linked again with --gc-sections, and every global
# function of the game's objects that the linked program lacks is named. It
# fails on any not matched by a line of tools/unreferenced_allowed.txt.
#
# The build folder must be configured for it:
#   cmake -S . -B <build-dir> -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORV_FUNCTION_SECTIONS=ON [-DKORV_SANITIZE=ON]
#   cmake --build <build-dir> --target korvastel
# (Debug, so that no function disappears into its callers by inlining; every
# function in a section of its own, so that each one can be dropped alone.)
#
# Usage: tools/check_unreferenced.sh <build-dir>
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
allowed_file="$here/unreferenced_allowed.txt"
build=${1:?usage: $0 <build-dir>}
build=$(cd "$build" && pwd)

cache="$build/CMakeCache.txt"
[[ -f $cache ]] || { echo "$build holds no configured build" >&2; exit 2; }
grep -q '^KORV_FUNCTION_SECTIONS:BOOL=ON$' "$cache" || {
    echo "$build is not configured with -DKORV_FUNCTION_SECTIONS=ON" >&2; exit 2; }
grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$cache" || {
    echo "$build is not configured with -DCMAKE_BUILD_TYPE=Debug" >&2; exit 2; }

# A build with the fuzzers' coverage has a copy of the game built without it
# (its tables would keep every function).
program=korvastel
archives=("$build"/libkorv_objects.a "$build"/libkorv_actors.a "$build"/libkorv_net.a "$build"/libkorv_shell.a)
if ninja -C "$build" -t targets all | grep '^korvastel_scan:' >/dev/null; then
    program=korvastel_scan
    archives=("$build/libkorv_game_scan.a")
fi
ninja -C "$build" "$program" >/dev/null
for archive in "${archives[@]}"; do
    [[ -f $archive ]] || { echo "no $archive" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program's own link line, linked again with unreferenced sections dropped.
link=$(ninja -C "$build" -t commands "$program" | tail -n 1)
link=${link#: && }
link=${link% && :}
link=${link/ -o $program / -o $work/korvastel }
# Always GNU ld, whichever linker the build uses: its rules for what a
# collection keeps are the ones the reviewed list was made with.
(cd "$build" && eval "$link -fuse-ld=bfd -Wl,--gc-sections") || { echo "the link with --gc-sections failed" >&2; exit 2; }

# Global functions (text symbols, not weak: no inline or template copies)
# defined in the game's objects, and the function symbols of the linked program.
nm --defined-only -g "${archives[@]}" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u > "$work/defined"
nm --defined-only "$work/korvastel" | awk '$2 == "T" || $2 == "t" { print $3 }' | sort -u > "$work/linked"
comm -23 "$work/defined" "$work/linked" | c++filt | sed 's/(.*$//; s/\[abi:[a-z0-9]*\]//g' | sort -u > "$work/missing"

# The reviewed list: one shell pattern of a function's qualified name a line,
# then its reason after '#'.
patterns=()
while IFS= read -r line; do
    line=${line%%#*}
    line=$(echo "$line" | xargs)
    [[ -n $line ]] && patterns+=("$line")
done < "$allowed_file"

unlisted=()
while IFS= read -r name; do
    listed=0
    for p in "${patterns[@]}"; do
        # shellcheck disable=SC2053
        if [[ $name == $p ]]; then
            listed=1
            break
        fi
    done
    ((listed)) || unlisted+=("$name")
done < "$work/missing"

# Lines of the list that no longer name a missing function are stale: told,
# not failed, so that a mend that calls a listed function does not wait on the list.
stale=()
for p in "${patterns[@]}"; do
    hit=0
    while IFS= read -r name; do
        # shellcheck disable=SC2053
        if [[ $name == $p ]]; then
            hit=1
            break
        fi
    done < "$work/missing"
    ((hit)) || stale+=("$p")
done

status=0
if ((${#unlisted[@]})); then
    echo "Functions of Code/ that the game never reaches (call them where the game needs them, delete them," >&2
    echo "or move test-only helpers into the tests):" >&2
    printf '  %s\n' "${unlisted[@]}" >&2
    status=1
fi
if ((${#stale[@]})); then
    echo "Lines of $(basename "$allowed_file") that name no unreached function any more (remove them):" >&2
    printf '  %s\n' "${stale[@]}" >&2
fi
((status)) || echo "Every global function of Code/ is reached by the game (beside $(wc -l < "$work/missing") listed)."
exit $status
