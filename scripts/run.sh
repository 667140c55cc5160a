#!/usr/bin/env bash
# Builds the tree and runs the main job on its embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
if [[ -x build/tools/quonta-report ]]; then
  exec build/tools/quonta-report "$@"
fi
echo "run: nothing runnable has been built yet"
