#!/usr/bin/env bash
# Pasa todas las pruebas. Arranca antes los servicios que algunas necesitan
# (servidor de sonido privado, Xvfb) y los para al terminar. Las pruebas que los
# usan leen RIDAZER_PRUEBA_PULSE_SERVER y RIDAZER_PRUEBA_DISPLAY; las demás
# corren sin sonido ni pantalla, como en una máquina sin nada.
set -uo pipefail
build=${1:-build}
raiz=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d /tmp/ridazer-pruebas.XXXXXX)
pid_xvfb=""
limpiar() {
  "$raiz/scripts/servidor_sonido_pruebas.sh" parar "$tmp/sonido" >/dev/null 2>&1 || true
  [[ -n "$pid_xvfb" ]] && kill "$pid_xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap limpiar EXIT

unset PULSE_SERVER DISPLAY WAYLAND_DISPLAY
if out=$("$raiz/scripts/servidor_sonido_pruebas.sh" iniciar "$tmp/sonido" 2>&1); then
  export RIDAZER_PRUEBA_PULSE_SERVER=${out##*PULSE_SERVER=}
  export RIDAZER_PRUEBA_PULSE_DIR="$tmp/sonido"
  echo "🔊 [Pruebas] Servidor de sonido privado: $RIDAZER_PRUEBA_PULSE_SERVER"
else
  echo "⚠️ [Pruebas] Sin servidor de sonido privado: $out" >&2
fi
if command -v Xvfb >/dev/null; then
  for n in $(seq 90 130); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x880x24 -nolisten tcp >/dev/null 2>&1 &
    pid_xvfb=$!
    sleep 0.5
    if kill -0 "$pid_xvfb" 2>/dev/null; then export RIDAZER_PRUEBA_DISPLAY=":$n"; break; fi
    pid_xvfb=""
  done
  [[ -n "${RIDAZER_PRUEBA_DISPLAY:-}" ]] && echo "🖥️ [Pruebas] Pantalla virtual: $RIDAZER_PRUEBA_DISPLAY"
fi
export NO_AT_BRIDGE=1
cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600
