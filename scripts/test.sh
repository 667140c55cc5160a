#!/usr/bin/env bash
# Fresh machine to green: install what is missing, build once, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
# The engine's areas include each other only downwards (fast; before the build).
python3 scripts/check-layering.py --quiet
cmake --preset default
cmake --build --preset default
ctest --preset default "$@"
