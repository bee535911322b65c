#!/usr/bin/env bash
# Debian 12 packages to build + test the player. Idempotent: installs only missing
# packages; `apt-get update` only if lists are absent/>24h old or a package lacks a candidate.
# Usage: [sudo] ./install-deps.sh [--build-only] [--no-browser] [--portaudio] [--fftw] [--dry-run]
set -euo pipefail
AUDIO_DEV=librtaudio-dev; build_only=0; no_browser=0; dry=0; fftw=0
for a in "$@"; do
  case "$a" in
    --build-only) build_only=1 ;;   # compilers + -dev only
    --no-browser) no_browser=1 ;;   # skip chromium (~110 MB)
    --portaudio)  AUDIO_DEV=portaudio19-dev ;;
    --fftw)       fftw=1 ;;         # FFTW is GPL; default FFT = libavutil av_tx
    --dry-run)    dry=1 ;;
    *) echo "install-deps: unknown option: $a" >&2; exit 2 ;;
  esac
done
BUILD_PKGS=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libtag1-dev "$AUDIO_DEV"
  libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev
  libconcurrentqueue-dev libespeak-ng-dev linux-libc-dev
  libicu-dev libfmt-dev libbenchmark-dev ccache libx11-dev
  clang libclang-rt-14-dev llvm)
[[ $fftw -eq 1 ]] && BUILD_PKGS+=(libfftw3-dev)
TEST_PKGS=(xvfb xauth pulseaudio pulseaudio-utils libasound2-plugins ffmpeg flac
  espeak-ng imagemagick python3 fonts-dejavu-core wrk)
want=("${BUILD_PKGS[@]}")
if [[ $build_only -eq 0 ]]; then
  want+=("${TEST_PKGS[@]}"); [[ $no_browser -eq 0 ]] && want+=(chromium)
fi
missing=()
for p in "${want[@]}"; do
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" == "ii " ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then echo "install-deps: all ${#want[@]} packages installed"; exit 0; fi
echo "install-deps: missing (${#missing[@]}): ${missing[*]}"
[[ $dry -eq 1 ]] && exit 0
SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
lists_stale() {
  local newest
  newest=$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -printf '%T@\n' 2>/dev/null | sort -n | tail -1)
  [[ -z "$newest" ]] && return 0
  (( $(date +%s) - ${newest%.*} > 86400 ))
}
no_candidate() {
  local p pol
  for p in "${missing[@]}"; do
    pol=$(apt-cache policy "$p" 2>/dev/null || true)   # not `| grep -q`: SIGPIPE + pipefail
    [[ "$pol" =~ Candidate:\ [0-9] ]] || return 0
  done
  return 1
}
if lists_stale || no_candidate; then $SUDO apt-get update -q; fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"    # wait if another apt/dpkg is running
echo "install-deps: done"
