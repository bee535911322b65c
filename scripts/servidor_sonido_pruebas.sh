#!/usr/bin/env bash
# Servidor de sonido privado (PulseAudio) con sumideros nulos float32 para las pruebas.
#   scripts/servidor_sonido_pruebas.sh iniciar <dir>   -> imprime PULSE_SERVER=...
#   scripts/servidor_sonido_pruebas.sh parar <dir>
set -euo pipefail
accion=${1:-iniciar}
dir=${2:-/tmp/ridazer-sonido-pruebas}
export XDG_RUNTIME_DIR=$dir
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_SERVER=unix:$dir/pulse/native
RATE=${RATE:-48000}
case "$accion" in
  parar)
    pulseaudio --kill >/dev/null 2>&1 || true
    exit 0 ;;
  iniciar) ;;
  *) echo "uso: $0 iniciar|parar [dir]" >&2; exit 2 ;;
esac
command -v pulseaudio >/dev/null || { echo "⚠️ [Pruebas] pulseaudio no está instalado" >&2; exit 1; }
mkdir -p "$dir" && chmod 700 "$dir"
if ! pactl info >/dev/null 2>&1; then
  pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 --disallow-exit=yes \
    --disable-shm=yes -n --use-pid-file=yes --log-target=file:$dir/pulse.log \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native" \
    --load="module-null-sink sink_name=test_out format=float32le rate=$RATE channels=2 sink_properties=device.description=TestOut" \
    --load="module-null-sink sink_name=test_out96 format=float32le rate=96000 channels=2 sink_properties=device.description=TestOut96" \
    --load="module-sine-source source_name=test_sine rate=$RATE frequency=1000" \
    --load="module-sine-source source_name=test_sine440 rate=$RATE frequency=440" \
    --load="module-null-source source_name=test_in format=float32le rate=$RATE channels=2 description=TestIn"
  for i in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
fi
pactl set-default-sink test_out >/dev/null
pactl set-default-source test_sine >/dev/null
echo "PULSE_SERVER=$PULSE_SERVER"
