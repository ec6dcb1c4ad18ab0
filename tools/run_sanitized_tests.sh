#!/usr/bin/env bash
# Builds the module with AddressSanitizer and UndefinedBehaviorSanitizer and runs the test suite
# under it. Usage: tools/run_sanitized_tests.sh [--fresh] [pytest arguments]
# --fresh removes the sanitizer build directory first, so nothing of an earlier build is reused.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1-}" = "--fresh" ]; then
  shift
  rm -rf "$top/build/dev-asan"
fi
dir=$("$top/tools/dev_build.sh" asan -DTESSARO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
# The interpreter's own allocations are not ours to judge; leaks are checked by the growth tests.
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Freed memory sits in the sanitizer's quarantine, so resident-size growth checks mean nothing here.
export TESSARO_SANITIZED=1
cd "$top"
PYTHONPATH="$dir:$top/python" python3 -m pytest "$@"
