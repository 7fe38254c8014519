#!/usr/bin/env bash
# What of the game's code (Code/) the whole-game tests alone run: the
# play-throughs (every case of test_playthrough) and the loopback network
# games of test_net. Builds with clang's source-based coverage in a folder of
# its own, runs those tests, and writes into the report folder:
#   files.txt      lines and functions run, by file of Code/, and the total
#   never_run.txt  the functions of Code/ that no whole-game test ran
#   summary.txt    the total line only
#   tools/coverage.sh [build folder, build-cov when not given] [report folder, <build>/coverage]
# A slow run (a build of its own and the whole-game tests): not part of CI.
# Start it on the cores other work may take, e.g. `taskset -c 2-7 tools/coverage.sh`.
# KORV_COV_JOBS sets the build's parallel jobs (4 when not given).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-cov}
report=${2:-$build/coverage}
jobs=${KORV_COV_JOBS:-4}
# The loopback network games of test_net (each instance a process or a wrapper of its own).
loopback_suites='Loopback.*:CtfLoopback.*:CtfProcesses.*:Arena_parts.*'

# Counters kept in a file mapped while the program runs (continuous mode), so
# that the forked game instances, which end with _exit, count too; a forked
# child adds into its parent's file.
# (The flags reach the link lines too, where the last one has nothing to do.)
flags="-fprofile-instr-generate -fcoverage-mapping -mllvm -runtime-counter-relocation -Wno-unused-command-line-argument"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORV_BENCH=OFF -DKORV_LINE_TABLES=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate -fuse-ld=lld" >/dev/null
cmake --build "$build" -j "$jobs" --target test_playthrough test_net korv_wavs

raw=$build/profraw
rm -rf "$raw" "$report"
mkdir -p "$raw" "$report"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
export KORV_TEST_DATA=$root/tests/data KORV_SOURCE_DIR=$root
export LLVM_PROFILE_FILE="$raw/%c%p.profraw"
status=0
(cd "$build/tests" && "$build/tests/test_playthrough" --gtest_brief=1) || status=1
(cd "$build/tests" && "$build/tests/test_net" --gtest_brief=1 --gtest_filter="$loopback_suites") || status=1
[ "$status" -eq 0 ] || echo "coverage.sh: some whole-game tests failed; the figures count what ran" >&2

llvm-profdata merge -sparse -o "$build/whole_game.profdata" "$raw"/*.profraw
objects=("$build/tests/test_playthrough" -object "$build/tests/test_net")
code_files=$(cd "$root" && find Code -name '*.cpp' | sort | sed "s#^#$root/#")
# shellcheck disable=SC2086
llvm-cov report "${objects[@]}" -instr-profile="$build/whole_game.profdata" $code_files |
  sed "s#$root/##" >"$report/files.txt"
grep '^TOTAL' "$report/files.txt" >"$report/summary.txt" || true
# shellcheck disable=SC2086
llvm-cov export "${objects[@]}" -instr-profile="$build/whole_game.profdata" -skip-expansions $code_files |
  python3 -c '
import json, subprocess, sys
root = sys.argv[1]
seen = {}
for f in json.load(sys.stdin)["data"][0]["functions"]:
    files = [n for n in f["filenames"] if n.startswith(root + "/Code/")]
    if not files:
        continue
    key = (files[0][len(root) + 1:], f["name"])
    seen[key] = seen.get(key, 0) + f["count"]
names = sorted(k for k, c in seen.items() if c == 0)
demangled = subprocess.run(["c++filt"], input="\n".join(n for _, n in names), capture_output=True,
                           text=True).stdout.splitlines() if names else []
for (file, _), d in zip(names, demangled):
    print(f"{file}: {d}")
print(f"{len(names)} of {len(seen)} functions of Code/ never run", file=sys.stderr)
' "$root" >"$report/never_run.txt" 2>"$report/never_run_count.txt"
cat "$report/summary.txt" "$report/never_run_count.txt"
echo "coverage.sh: report in $report"
