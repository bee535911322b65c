#!/usr/bin/env bash
# Pasa todas las pruebas. Arranca antes los servicios que algunas necesitan
# (servidor de sonido privado, Xvfb) y los para al terminar. Las pruebas que los
# usan leen RIDAZER_PRUEBA_PULSE_SERVER y RIDAZER_PRUEBA_DISPLAY; las demás
# corren sin sonido ni pantalla, como en una máquina sin nada.
# Uso: ejecutar_pruebas.sh [carpeta de compilación] [argumentos de ctest…]
set -uo pipefail
build=${1:-build}
shift || true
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
# RIDAZER_PRUEBAS_SIN_PANTALLA=1 (las compilaciones sanitizadas) no arranca Xvfb:
# las suites de ventana se saltan, WebKit y GTK no pasan por los sanitizadores.
if [[ -z "${RIDAZER_PRUEBAS_SIN_PANTALLA:-}" ]] && command -v Xvfb >/dev/null; then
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
# Ningún servicio web de fuera: cada dirección base apunta a un puerto cerrado del
# bucle local (las pruebas que necesitan uno levantan su propio servidor de mentira).
export RIDAZER_URL_VOZ_OPENAI=http://127.0.0.1:9
export RIDAZER_URL_VOZ_ELEVENLABS=http://127.0.0.1:9
export RIDAZER_URL_VOZ_LECTURA=http://127.0.0.1:9
for servicio in LRCLIB LETRAS_TEXTO TRADUCTOR MYMEMORY ITUNES DEEZER MUSICBRAINZ COVERART WIKIPEDIA_ES WIKIPEDIA_EN RADIOS; do
  export "RIDAZER_URL_$servicio=http://127.0.0.1:9"
done
# La vista web de las pruebas de ventana (WebKit) pediría las búsquedas de la
# página a servicios de fuera: todo lo que no es del bucle local va a un proxy
# cerrado del bucle local.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9
export HTTP_PROXY=$http_proxy HTTPS_PROXY=$https_proxy
export no_proxy=127.0.0.1,localhost,::1 NO_PROXY=127.0.0.1,localhost,::1
# Con una compilación sanitizada (make sanitizar, make sanitizar-hilos) un informe
# hace fallar la prueba; sólo se callan las faltas de terceros de tests/sanitizadores/.
sup="$raiz/tests/sanitizadores"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$sup/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$sup/ubsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$sup/tsan.supp:second_deadlock_stack=1:halt_on_error=0}
cd "$build" && ctest --output-on-failure -j "${RIDAZER_PRUEBAS_J:-$(nproc)}" --timeout 600 "$@"
