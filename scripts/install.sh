#!/usr/bin/env bash
# Builds what the installation holds and installs it into <folder>:
#
#   scripts/install.sh <folder> [--strip]
#
# The build is the default one (build/, the same as scripts/run.sh and
# scripts/test.sh use); only the installed programs and libraries and the
# splash picture are built. --strip leaves out the debugging information.
# The Java runtime is not part of it: scripts/link-jre.sh <folder> links one.
set -euo pipefail
usage() {
  echo "usage: $0 <folder> [--strip]" >&2
  exit 2
}
[[ $# -ge 1 && -n "$1" && "$1" != -* ]] || usage
prefix=$1
shift
strip=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --strip) strip=(--strip); shift ;;
    *) usage ;;
  esac
done
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
cd "$(dirname "$0")/.."
scripts/bootstrap.sh >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default --target quonta-installation
cmake --install build --prefix "$prefix" "${strip[@]}"
echo "installed into $prefix"
