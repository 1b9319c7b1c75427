#!/bin/sh
# A Find in QXB over 1 GiB of 22 million short CR LF lines, for a string that
# occurs nowhere, against grep -F -i -c for the same string on the same file.
#
#   bench/find.sh [build-dir] [search-text]
#
# The file is made once (FIND_FILE, default /tmp/find_1g.txt) and read once
# before timing so both tools read it from the page cache.
set -eu

build=${1:-build}
text=${2:-zebra}
file=${FIND_FILE:-/tmp/find_1g.txt}
bench="$build/bench/find_bench"

[ -x "$bench" ] || { echo "no $bench: build the find_bench target first" >&2; exit 1; }

if [ ! -f "$file" ]; then
  echo "making $file ..." >&2
  # 48 characters and CR LF: 22,000,000 lines, 1,100,000,000 bytes.
  perl -e 'for my $i (1..22000000) { printf "Line %08d: the quick brown fox jumps over it\r\n", $i }' >"$file"
fi
cat "$file" >/dev/null

# grep: best of three.
best=""
for _ in 1 2 3; do
  start=$(date +%s.%N)
  grep -F -i -c -- "$text" "$file" >/dev/null || true
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done

# The viewer: mean of three Finds (the counting pass before them is not timed).
out=$(FIND_BENCH_FILE="$file" FIND_BENCH_TEXT="$text" "$bench" --benchmark_format=csv 2>/dev/null |
  grep '^"BM_QxbFindNowhere')
ms=$(echo "$out" | cut -d, -f3)
viewer=$(echo "$ms / 1000" | bc -l)

printf 'file        %s (%s bytes)\n' "$file" "$(stat -c %s "$file")"
printf 'search      "%s"\n' "$text"
printf 'grep -F -i -c   %.3f s\n' "$best"
printf 'QXB Find        %.3f s\n' "$viewer"
printf 'ratio           %.2f (at most 2)\n' "$(echo "$viewer / $best" | bc -l)"
