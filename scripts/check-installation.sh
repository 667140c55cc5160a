#!/usr/bin/env bash
# Installs the build tree into a temporary folder, as a user would
# (`cmake --install <build> --prefix <folder> --strip`), and checks the
# installation: every deliverable in its place, the programs in bin/ find
# their libraries there, and the installed Vamp host finds its onset
# detector in lib/vamp without VAMP_PATH. The folder is removed at the end,
# and the build tree is left as it was.
#
#   scripts/check-installation.sh <build dir>
set -euo pipefail
build=$(cd "${1:?usage: $0 <build dir>}" && pwd)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quonta-installation-XXXXXX")
# `cmake --install` always writes its manifest into the build tree: the one
# made here is removed, one that was there before is put back as it was.
manifest="$build/install_manifest.txt"
saved=""
if [[ -e "$manifest" ]]; then
  saved=$(mktemp "${TMPDIR:-/tmp}/quonta-install-manifest-XXXXXX")
  cp -p "$manifest" "$saved"
fi
cleanup() {
  rm -rf "$prefix"
  if [[ -n "$saved" ]]; then
    mv -f "$saved" "$manifest"
  else
    rm -f "$manifest"
  fi
}
trap cleanup EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
for file in QuontaStudio resources/splash-quonta-studio.png lib/vamp/onset-detector.so \
            bin/QuontaAudioEngine-X64-AVX2 bin/QuontaAudioEngine-X64-SSE41 bin/QuontaPluginHost-X64-SSE41 \
            bin/QuontaVampHost bin/libdpi-guard.so bin/libdpi-guard-32.so bin/libsound-native.so \
            bin/libwindow-system.so bin/libvector-graphics.so bin/libhost-platform.so bin/libfont-loader.so \
            bin/libbitmap-ops.so; do
  [[ -e "$prefix/$file" ]] || fail "$file is not installed"
done
for program in QuontaAudioEngine-X64-AVX2 QuontaAudioEngine-X64-SSE41 QuontaPluginHost-X64-SSE41 QuontaVampHost; do
  if ldd "$prefix/bin/$program" | grep -q "not found"; then
    fail "bin/$program lacks libraries: $(ldd "$prefix/bin/$program" | grep "not found" | tr -s ' \t' ' ')"
  fi
  if ldd "$prefix/bin/$program" | grep -q "$build"; then
    fail "bin/$program still loads libraries of the build tree"
  fi
done

# The installed engine starts and refuses a port it cannot use.
set +e
error=$(ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/QuontaAudioEngine-X64-SSE41" 65536 2>&1 >/dev/null)
status=$?
set -e
[[ $status -eq 1 && "$error" == "Exception thrown creating client: Invalid server port 65536 (argument 1): must be 1 to 65535" ]] ||
  fail "the installed engine answered $status: $error"

# Three 0.1 s bursts of a 1 kHz square, 0.5 s, 1.5 s and 2.5 s into a mono 48 kHz file.
python3 - "$prefix/clicks.wav" <<'PYTHON'
import struct, sys, wave
rate = 48000
samples = [0] * (3 * rate)
for at in (0.5, 1.5, 2.5):
    start = int(at * rate)
    for i in range(4800):
        samples[start + i] = int(20000 * (1 - i / 4800) * (1 if (i // 24) % 2 == 0 else -1))
with wave.open(sys.argv[1], "wb") as file:
    file.setnchannels(1)
    file.setsampwidth(2)
    file.setframerate(rate)
    file.writeframes(struct.pack("<%dh" % len(samples), *samples))
PYTHON
printf 'library=onset-detector\nplugin=OnsetDetector\nblock_size=65536\nstep_size=65536\noutput=transients\n' \
  >"$prefix/onsets.cfg"
if ! env -u VAMP_PATH "$prefix/bin/QuontaVampHost" "$prefix/onsets.cfg" "$prefix/clicks.wav" 0 Wav \
     "$prefix/onsets.txt" >"$prefix/vamp.log" 2>&1; then
  fail "the installed Vamp host did not run the onset detector: $(tail -1 "$prefix/vamp.log")"
elif [[ $(wc -l <"$prefix/onsets.txt") -ne 3 ]]; then
  fail "the installed Vamp host found $(wc -l <"$prefix/onsets.txt") onsets in three bursts"
fi

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "installation complete: $(cd "$prefix" && find . -type f | wc -l) files, $(du -sh "$prefix" | cut -f1)"
