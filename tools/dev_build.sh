#!/usr/bin/env bash
# Developer build into build/dev-NAME (with the test-only module); prints the directory to put on
# PYTHONPATH. Usage: tools/dev_build.sh NAME [extra cmake -D options]
set -euo pipefail
name=${1:?usage: tools/dev_build.sh NAME [cmake options]}
shift
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/dev-$name"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_TESTING=ON \
  -DPython_EXECUTABLE="$(command -v python3)" "$@" >/dev/null
cmake --build "$dir" >&2
echo "$dir"
