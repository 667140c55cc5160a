#!/usr/bin/env bash
# Builds what the main job runs (the two engine programs and the stand-in
# session with what they link, not the test programs) and runs it: the real
# engine program in render mode (AVX2 where the processor has it, else
# SSE4.1) against the stand-in user-interface session, which prints the
# engine's log, the requests it received, the status block read for a second
# (load, overload, jitter), the header of a one-block test render and the
# engine's exit status; then the same with a small project whose queued render
# task the engine renders offline (its reports, progress and file), and that
# project with an audio clip on its audio track (where the clip's burst sounds
# in the file).
#
# `scripts/run.sh schema [--model protocol]` instead registers the embedded
# schema and prints it in canonical form.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset default >/dev/null
if [[ "${1:-}" == "schema" ]]; then
  shift
  cmake --build --preset default --target schema-dump
  exec build/schema/schema-dump "$@"
fi
cmake --build --preset default --target QuontaAudioEngine-X64-SSE41 QuontaAudioEngine-X64-AVX2 quonta-render-session
engine=build/tamso/engine/slave/QuontaAudioEngine-X64-SSE41
if grep -qw avx2 /proc/cpuinfo; then
  engine=build/tamso/engine/slave/QuontaAudioEngine-X64-AVX2
fi
exec build/tamso/engine/slave/quonta-render-session "$engine"
