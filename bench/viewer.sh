#!/bin/sh
# QXB on a 1 GiB file of 22 million CR LF lines, against wc -l.
# Usage: bench/viewer.sh [BUILD_DIR] [LINES]
set -e
build=${1:-build}
lines=${2:-22000000}
file=$(mktemp /tmp/viewer_bench.XXXXXX)
trap 'rm -f "$file"' EXIT INT TERM
cmake --build "$build" --target viewer_bench
"$build/bench/viewer_bench" --make "$file" "$lines"
ls -l "$file"
