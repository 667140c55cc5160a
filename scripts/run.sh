#!/usr/bin/env bash
# The main job: builds what it runs (the engine program of the level the
# processor runs, AVX2 where it has it, else SSE4.1; the plug-in host; the
# stand-in session; not the test programs; the build's output goes to
# out/build.log) and runs that engine program against the stand-in
# user-interface session six times: the smallest project with a one-block
# test render; a small demo project (metronome, an empty audio track, a note
# clip played by an instrument of atoms on an instrument track) whose queued
# render task the engine renders offline, then in real time; that project
# with an audio clip; that project with its instrument playing a chord; that
# project with a VST 2 reverb on its master chain in a plug-in host process.
# Each session prints what ran, the engine's exit status and, per rendered
# file, its format, length and the peak and RMS level of each channel; only
# the test render is silent, and says that it is expected. The rendered files
# stay in out/ (the protocol traces and the engine's own output in
# out/sessions.log). The last line is the verdict.
#
# `scripts/run.sh realtime [--server <name>] [--seconds <s>]` instead runs
# the engine in its normal real-time mode on JACK: on a private jackd with
# the dummy backend (48 kHz, 1024 frames), or on the running server <name>,
# serving it the demo project with the transport playing, and records the
# engine's two outputs for a few seconds (1 to 600, default 4) into
# out/realtime.wav with a JACK client of its own (trace in out/realtime.log);
# the same summary, then the verdict. The server it started and every
# program it ran are stopped and reaped, also on Ctrl-C.
#
# `scripts/run.sh schema [--model protocol]` instead registers the embedded
# schema and prints it in canonical form.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [realtime [--server <name>] [--seconds <s>] | schema [--model <name>]]" >&2
  exit 2
}

# The arguments are checked before anything is built or started.
mode=${1:-}
server=
seconds=4
case "$mode" in
  "") ;;
  schema) ;;
  realtime)
    shift
    while [[ $# -gt 0 ]]; do
      case "$1" in
        --server)
          [[ $# -ge 2 && -n "$2" ]] || { echo "--server needs a name" >&2; usage; }
          server=$2; shift 2 ;;
        --seconds)
          [[ $# -ge 2 ]] || { echo "--seconds needs a number" >&2; usage; }
          if ! [[ "$2" =~ ^[0-9]+([.][0-9]+)?$ ]] || ! awk -v s="$2" 'BEGIN { exit !(s >= 1 && s <= 600) }'; then
            echo "--seconds $2: must be a number of seconds from 1 to 600" >&2
            exit 2
          fi
          seconds=$2; shift 2 ;;
        *) usage ;;
      esac
    done ;;
  *) usage ;;
esac

mkdir -p out
log=out/build.log
: >"$log"

# Runs a build step with its output in the log; on failure shows the
# compiler's errors (or the log's end) and gives the verdict.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "--- the build failed: $*" >&2
    if grep -E "error|Error|FAILED" "$log" | tail -n 40 | grep -q .; then
      grep -E "error|Error|FAILED" "$log" | tail -n 40 >&2
    else
      tail -n 40 "$log" >&2
    fi
    echo "VERDICT: FAIL: the build failed (the whole output is in $log)"
    exit 1
  fi
}

echo "building (output in $log) ..."
quietly scripts/bootstrap.sh
quietly cmake --preset default
if [[ "$mode" == "schema" ]]; then
  shift
  quietly cmake --build --preset default --target schema-dump
  exec build/schema/schema-dump "$@"
fi
program=QuontaAudioEngine-X64-SSE41
if grep -qw avx2 /proc/cpuinfo; then
  program=QuontaAudioEngine-X64-AVX2
fi
quietly cmake --build --preset default --target "$program" QuontaPluginHost-X64-SSE41 quonta-render-session
engine=build/tamso/engine/slave/$program
session=build/tamso/engine/slave/quonta-render-session

if [[ "$mode" != "realtime" ]]; then
  exec "$session" "$engine" --out out
fi

jackd_pid=
session_pid=
stop() {
  if [[ -n "$session_pid" ]]; then
    kill "$session_pid" 2>/dev/null || true
    wait "$session_pid" 2>/dev/null || true
  fi
  if [[ -n "$jackd_pid" ]]; then
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
    # Clients that did not close (a program killed half-way) leave their
    # semaphores behind; the server's name is ours alone.
    rm -f /dev/shm/jack_sem."$(id -u)"_"$server"_* 2>/dev/null || true
    # The JACK library's registry and metadata database are every server's:
    # they go only when no server runs any more and no test's JACK fixture
    # (which holds this lock while it lives) still uses them.
    lock=/dev/shm/quonta-jack-fixture.lock
    if [[ -e $lock ]]; then
      (
        flock -n -x 9 || exit 0
        pgrep -x jackd >/dev/null && exit 0
        rm -rf /dev/shm/jack-shm-registry "/dev/shm/jack_db-$(id -u)" "$lock"
      ) 9>>"$lock" 2>/dev/null || true
    elif ! pgrep -x jackd >/dev/null; then
      rm -rf /dev/shm/jack-shm-registry "/dev/shm/jack_db-$(id -u)"
    fi
  fi
}
trap stop EXIT
trap 'echo "VERDICT: FAIL: interrupted"; exit 130' INT TERM

export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
if [[ -z "$server" ]]; then
  server=quonta-run-$$
  export JACK_DEFAULT_SERVER=$server
  jackd -n "$server" --no-realtime -d dummy -r 48000 -p 1024 >out/jackd.log 2>&1 &
  jackd_pid=$!
  for _ in $(seq 1 200); do
    if jack_lsp >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$jackd_pid" 2>/dev/null; then
      echo "VERDICT: FAIL: jackd did not start (its output is in out/jackd.log)"
      exit 1
    fi
    sleep 0.05
  done
  echo "started a private JACK server \"$server\" (dummy backend, 48000 Hz, 1024 frames)"
else
  export JACK_DEFAULT_SERVER=$server
  if ! jack_lsp >/dev/null 2>&1; then
    echo "VERDICT: FAIL: no JACK server \"$server\" answers"
    exit 1
  fi
  echo "using the running JACK server \"$server\""
fi

# In the background so that Ctrl-C reaches the trap at once.
"$session" realtime "$engine" --out out --seconds "$seconds" &
session_pid=$!
status=0
wait "$session_pid" || status=$?
session_pid=
exit "$status"
