#!/usr/bin/env bash
# scripts/build, scripts/test and scripts/demo take their build and test jobs from
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, and every core (nproc) without them. The
# scripts run with stand-ins for cmake, ctest, dpkg-query and nproc that only note their calls.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$work" > "$work/bin/$tool"
done
printf '#!/bin/sh\necho 5\n' > "$work/bin/nproc"
printf '#!/bin/sh\necho "install ok installed"\n' > "$work/bin/dpkg-query"
chmod +x "$work/bin/"*

failures=0
# script, CMAKE_BUILD_PARALLEL_LEVEL, CTEST_PARALLEL_LEVEL, the jobs expected of cmake --build and
# of ctest (- where the script runs no ctest)
while read -r script build_level test_level build_jobs test_jobs; do
  [ "$build_level" = - ] && build_level=""
  [ "$test_level" = - ] && test_level=""
  : > "$work/calls"
  # The demo goes on to start a simulator the stand-in build never made: only its build counts.
  env PATH="$work/bin:$PATH" BUILD_DIR="$work/build" DISPLAY= WAYLAND_DISPLAY= \
    CMAKE_BUILD_PARALLEL_LEVEL="$build_level" CTEST_PARALLEL_LEVEL="$test_level" \
    bash "$top/scripts/$script" > "$work/out" 2>&1 || [ "$script" = demo ]
  got_build=$(sed -n 's/^cmake --build .* -j \([^ ]*\).*/\1/p' "$work/calls")
  got_test=$(sed -n 's/^ctest .* -j \([^ ]*\).*/\1/p' "$work/calls")
  [ -n "$got_test" ] || got_test=-
  if [ "$got_build" != "$build_jobs" ] || [ "$got_test" != "$test_jobs" ]; then
    echo "FAIL: $script with CMAKE_BUILD_PARALLEL_LEVEL='$build_level'" \
      "CTEST_PARALLEL_LEVEL='$test_level': build -j '$got_build' (want $build_jobs)," \
      "ctest -j '$got_test' (want $test_jobs)"
    cat "$work/calls"
    failures=$((failures + 1))
  fi
done <<'CASES'
build - - 5 -
build 2 - 2 -
build 3 7 3 -
test - - 5 5
test 2 - 2 5
test - 3 5 3
test 1 1 1 1
demo - - 5 -
demo 2 3 2 -
CASES
[ "$failures" -eq 0 ] || exit 1
echo "the scripts honour the parallel levels"
