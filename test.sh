#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every test (the benchmarks are compiled there too, not run); also runs each
# fuzz target briefly.
#
#   ./test.sh                 everything
#   ./test.sh --label unit    only tests with that CTest label (unit, integration, gui)
#   ./test.sh -R regex        only tests whose name matches
#   ./test.sh --tsan          the engine libraries' tests under ThreadSanitizer (build/tsan)
#   ./test.sh --no-fuzz       skip the fuzz targets
set -euo pipefail
cd "$(dirname "$0")"

label=""
regex=""
tsan=0
fuzz=1
while [ $# -gt 0 ]; do
  case "$1" in
    --label) label="$2"; shift 2 ;;
    -R) regex="$2"; shift 2 ;;
    --tsan) tsan=1; shift ;;
    --no-fuzz) fuzz=0; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh

# Let ccache reuse objects between checkouts in different folders (CI builds a
# fresh clone): paths under the project are hashed relative to it.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

jobs=${QARN_JOBS:-$(nproc)}
ctest_args=(--output-on-failure -j "$jobs" --timeout 300)
[ -n "$label" ] && ctest_args+=(-L "$label")
[ -n "$regex" ] && ctest_args+=(-R "$regex")

# The sanitizer options, their suppressions and the offscreen Qt platform are set on
# every test (qarn_test_environment in cmake/QarnTargets.cmake), so plain `ctest` in a
# build folder runs the tests exactly as this script does.

if [ "$tsan" = 1 ]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DQARN_BUILD_TESTS=ON -DQARN_TSAN=ON -DQARN_WITH_QT=OFF >/dev/null
  cmake --build build/tsan -j "$jobs"
  ctest --test-dir build/tsan "${ctest_args[@]}" -LE gui
  exit 0
fi

if [ "$fuzz" = 1 ] && [ -z "$label$regex" ]; then
  echo "== fuzz targets (clang, libFuzzer) =="
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQARN_BUILD_FUZZ=ON -DQARN_WITH_QT=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  ctest --test-dir build/fuzz --output-on-failure -j "$jobs" --timeout 120
fi

echo "== tests (build/test: AddressSanitizer + UndefinedBehaviorSanitizer) =="
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DQARN_BUILD_TESTS=ON -DQARN_BUILD_BENCH=ON -DQARN_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
if ! ctest --test-dir build/test "${ctest_args[@]}"; then
  # A failure's output sits far up in a long run's log; told again last, where a reader
  # of the log's end finds it.
  log=build/test/Testing/Temporary/LastTest.log
  if [ -f build/test/Testing/Temporary/LastTestsFailed.log ] && [ -f "$log" ]; then
    cut -d: -f2- build/test/Testing/Temporary/LastTestsFailed.log | while read -r name; do
      echo "== output of the failed test $name (its last 150 lines) =="
      awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Testing: " && $NF == name { on = 1; next }
        on && /^<end of output>$/ { exit }
        on { print }' "$log" | tail -n 150
    done
  fi
  exit 1
fi
