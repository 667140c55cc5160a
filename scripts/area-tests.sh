#!/usr/bin/env bash
# Runs the engine tests of one area: the test suites defined under
# tamso/engine/slave/src/test/cpp/<area>/, through ctest on the default build.
#
#   scripts/area-tests.sh track            (any further arguments go to ctest)
#   scripts/area-tests.sh                  (lists the areas)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=tamso/engine/slave/src/test/cpp
if [[ $# -eq 0 ]]; then
  ls "$tests"
  exit 0
fi
area=$1
shift
if [[ ! -d "$tests/$area" ]]; then
  echo "area-tests: no area '$area' (one of: $(ls "$tests" | tr '\n' ' '))" >&2
  exit 2
fi
suites=$(grep -hoE '^(TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*[A-Za-z0-9_]+' "$tests/$area"/*.cpp |
         sed -E 's/.*\(\s*//' | sort -u | paste -sd '|')
if [[ -z "$suites" ]]; then
  echo "area-tests: '$area' defines no test suites" >&2
  exit 2
fi
exec ctest --preset default -R "^engine-slave-tests\.(${suites})\." "$@"
