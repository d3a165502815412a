#!/usr/bin/env bash
# Runs two builds of the demo host and checks that they write the same pictures, byte for byte:
# the build machine's demo and another architecture's demo under its emulator.
#
#   bash tools/same_demo_pictures.sh OUT_DIR DEMO -- OTHER_DEMO_COMMAND...
#
# Each demo runs headless in a folder of its own under OUT_DIR and is given the output path
# OUT_DIR/<side>/demo.png; every PNG that either run writes there (the presented frame, and
# whatever the demo writes beside it) must exist on both sides and be identical.
set -euo pipefail

if [ $# -lt 4 ] || [ "$3" != "--" ]; then
  echo "usage: $0 OUT_DIR DEMO -- OTHER_DEMO_COMMAND..." >&2
  exit 2
fi
out=$1
demo=$(realpath -- "$2")
shift 3
if [ ! -x "$demo" ]; then
  echo "$demo is missing: build the build machine's demo first (cmake --build --preset default --target vfw_demo)" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/native" "$out/other"
unset VFW_VIDEO  # headless on both sides
(cd "$out/native" && "$demo" "$PWD/demo.png" >stdout.txt) || { echo "the build machine's demo failed" >&2; exit 1; }
(cd "$out/other" && "$@" "$PWD/demo.png" >stdout.txt) || { echo "the other demo failed: $*" >&2; exit 1; }

status=0
count=0
names=$( (cd "$out/native" && ls -- *.png 2>/dev/null; cd ../other && ls -- *.png 2>/dev/null) | sort -u)
for name in $names; do
  count=$((count + 1))
  if [ ! -f "$out/native/$name" ] || [ ! -f "$out/other/$name" ]; then
    echo "$name written by one side only" >&2
    status=1
  elif cmp "$out/native/$name" "$out/other/$name"; then
    echo "$name: identical ($(stat -c %s "$out/native/$name") bytes)"
  else
    status=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "no PNG written in $out" >&2
  status=1
fi
exit "$status"
