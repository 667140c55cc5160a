#!/usr/bin/env bash
# Builds the tree and runs the main job on its embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
# Until the engine program exists, the main job registers the embedded schema
# (every module, class, member and enumeration the engine speaks) and prints
# it in canonical form. `--model protocol` prints the protocol's schema.
exec build/schema/schema-dump "$@"
