#!/usr/bin/env bash
# Runs one shard of a test program: every case whose place in the program's
# list, counted from 0, leaves <index> when divided by <count>. The cases are
# named on the command line rather than through the shard variables of the
# test library, which would reach, and filter away, the helper processes that
# some cases start from their own program.
# usage: shard.sh <program> <index> <count>
set -eu
program=$1 index=$2 count=$3
cases=$("$program" --gtest_list_tests | awk -v i="$index" -v n="$count" '
  /^[^ ]/ { suite = ($1 ~ /\.$/) ? $1 : ""; next }
  /^  / && suite != "" { if (k++ % n == i) printf "%s%s%s", sep, suite, $1; sep = ":" }')
[ -n "$cases" ] || { echo "no cases in this shard"; exit 0; }
exec "$program" --gtest_brief=1 --gtest_filter="$cases"
