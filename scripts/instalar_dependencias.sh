#!/usr/bin/env bash
# Paquetes de Debian 12 para compilar y probar el reproductor. Idempotente: sólo
# instala los que faltan; `apt-get update` sólo si no hay listas, tienen más de un
# día o a algún paquete le falta candidato.
# Uso: [sudo] scripts/instalar_dependencias.sh [--solo-compilar] [--sin-navegador] [--portaudio] [--fftw] [--simular]
set -euo pipefail
AUDIO_DEV_PAQUETE=librtaudio-dev; solo_compilar=0; sin_navegador=0; simular=0; fftw=0
for a in "$@"; do
  case "$a" in
    --solo-compilar|--build-only) solo_compilar=1 ;;  # sólo compiladores y paquetes -dev
    --sin-navegador|--no-browser) sin_navegador=1 ;;  # sin chromium (~110 MB)
    --portaudio)  AUDIO_DEV_PAQUETE=portaudio19-dev ;;
    --fftw)       fftw=1 ;;         # FFTW es GPL; la FFT por omisión es av_tx de libavutil
    --simular|--dry-run) simular=1 ;;
    *) echo "❌ [Dependencias] Opción desconocida: $a" >&2; exit 2 ;;
  esac
done
PAQUETES_COMPILAR=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libtag1-dev "$AUDIO_DEV_PAQUETE"
  libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev
  libconcurrentqueue-dev libespeak-ng-dev linux-libc-dev
  libicu-dev libfmt-dev libbenchmark-dev ccache libx11-dev
  clang libclang-rt-14-dev llvm)
[[ $fftw -eq 1 ]] && PAQUETES_COMPILAR+=(libfftw3-dev)
# Para tocar: las tipografías de la página (las sirve el propio servidor), los
# emojis de la página en la ventana y los complementos de GStreamer con los que
# la vista web hace sonar el audio de la página (vista previa de acordes, batería,
# y la radio: HTTP, Ogg, MP3, AAC).
PAQUETES_EJECUTAR=(fonts-inter fonts-jetbrains-mono fonts-noto-color-emoji
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav)
PAQUETES_PRUEBAS=(xvfb xauth pulseaudio pulseaudio-utils libasound2-plugins ffmpeg flac
  espeak-ng imagemagick python3 fonts-dejavu-core wrk
  desktop-file-utils xdg-utils libglib2.0-bin)
deseados=("${PAQUETES_COMPILAR[@]}")
if [[ $solo_compilar -eq 0 ]]; then
  deseados+=("${PAQUETES_EJECUTAR[@]}" "${PAQUETES_PRUEBAS[@]}"); [[ $sin_navegador -eq 0 ]] && deseados+=(chromium)
fi
faltan=()
for p in "${deseados[@]}"; do
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" == "ii " ]] || faltan+=("$p")
done
if [[ ${#faltan[@]} -eq 0 ]]; then echo "📦 [Dependencias] Los ${#deseados[@]} paquetes están instalados"; exit 0; fi
echo "📦 [Dependencias] Faltan ${#faltan[@]}: ${faltan[*]}"
[[ $simular -eq 1 ]] && exit 0
SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
listas_viejas() {
  local reciente
  reciente=$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -printf '%T@\n' 2>/dev/null | sort -n | tail -1)
  [[ -z "$reciente" ]] && return 0
  (( $(date +%s) - ${reciente%.*} > 86400 ))
}
sin_candidato() {
  local p politica
  for p in "${faltan[@]}"; do
    politica=$(apt-cache policy "$p" 2>/dev/null || true)   # no `| grep -q`: SIGPIPE con pipefail
    [[ "$politica" =~ Candidate:\ [0-9] ]] || return 0
  done
  return 1
}
if listas_viejas || sin_candidato; then $SUDO apt-get update -q; fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${faltan[@]}"    # espera si otro apt/dpkg está trabajando
echo "📦 [Dependencias] Instaladas"
