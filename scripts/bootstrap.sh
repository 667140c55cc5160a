#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is present nothing is fetched. With --bench it also installs what
# the benchmarks under bench/ compare against; with --fuzz the compiler of the
# fuzz preset (fuzz/).
set -euo pipefail

packages=(
  build-essential cmake ninja-build g++ pkg-config ccache lld
  libgtest-dev libgmock-dev
  python3 python3-yaml
  libflac++-dev libsndfile1-dev libsamplerate0-dev
  llvm-13-dev
  libcairo2-dev libfreetype-dev fonts-dejavu-core
  openjdk-17-jdk-headless
  poppler-utils librsvg2-bin
  libx11-dev libxrandr-dev xvfb
  libxext-dev libxfixes-dev libxcursor-dev libgl-dev libxtst-dev xclip
  g++-multilib
  jackd2 libjack-jackd2-dev
  ableton-link-dev libasio-dev ableton-link-utils iproute2
  vamp-plugin-sdk vamp-examples
  libkissfft-dev libfftw3-dev libzita-convolver-dev
  faust
  dragonfly-reverb-vst dpf-plugins-vst lsp-plugins-vst
)
bench_packages=(
  libbenchmark-dev libvolk2-dev libfftw3-dev libeigen3-dev libsamplerate0-dev libmsgpack-dev
  libsoxr-dev clang-13 libprotobuf-dev protobuf-compiler linux-perf
  libboost-dev libreaderwriterqueue-dev libconcurrentqueue-dev libtbb-dev libsleef-dev
  faust libspeexdsp-dev libzita-convolver-dev
  libaubio-dev libflatbuffers-dev libdivide-dev libsmf-dev libopencv-imgproc-dev
  liblilv-dev swh-lv2 x42-plugins librubberband-dev qmidiarp
)
fuzz_packages=(
  clang-14 libclang-rt-14-dev
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=("${bench_packages[@]}")
fi
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=("${fuzz_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  # Several builds may install at once (and CI machines run unattended
  # upgrades): wait for the package lock instead of failing on it.
  lock=(-o DPkg::Lock::Timeout=900)
  "${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq
  "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
