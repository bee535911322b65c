#!/usr/bin/env bash
# Mide el servidor HTTP local con wrk: peticiones por segundo y p99 de
# "/api/comando" (POST de una orden) y de la ruta de la página, con 64 clientes
# a la vez por el bucle local. Uso: scripts/medir_http.sh [carpeta_build] [segundos]
#
# El acuse de "/api/comando" no lleva Content-Length (se lee hasta el cierre):
# wrk cuenta cada una de esas respuestas también como error de lectura y abre
# dos conexiones nuevas tras ella (la segunda se cierra sin petición), así que
# el servidor atiende dos conexiones por cada orden medida.
set -euo pipefail
build=${1:-build}
segundos=${2:-10}
raiz=$(cd "$(dirname "$0")/.." && pwd)
banco="$raiz/$build/bench/bench_http"
[[ -x "$banco" ]] || banco="$build/bench/bench_http"
command -v wrk >/dev/null || { echo "❌ [Medida HTTP] Falta wrk" >&2; exit 1; }
[[ -x "$banco" ]] || { echo "❌ [Medida HTTP] Falta $banco (compila antes: make build)" >&2; exit 1; }

tmp=$(mktemp -d /tmp/ridazer-medida.XXXXXX)
pid=""
limpiar() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap limpiar EXIT

"$banco" --servir >"$tmp/salida" 2>"$tmp/errores" &
pid=$!
puerto=""
for _ in $(seq 1 100); do
  puerto=$(sed -n 's/^PUERTO=//p' "$tmp/salida")
  [[ -n "$puerto" ]] && break
  sleep 0.05
done
[[ -n "$puerto" ]] || { echo "❌ [Medida HTTP] El servidor no arrancó" >&2; cat "$tmp/errores" >&2; exit 1; }

cat >"$tmp/orden.lua" <<'EOF'
wrk.method = "POST"
wrk.body = '{"accion":"track","track":true,"indice":3,"id":42}'
wrk.headers["Content-Type"] = "application/json"
EOF

medir() {  # nombre, ruta, [guion lua]
  local nombre=$1 ruta=$2 guion=${3:-}
  local args=(-t 8 -c 64 -d "${segundos}s" --latency)
  [[ -n "$guion" ]] && args+=(-s "$guion")
  wrk "${args[@]}" "http://127.0.0.1:$puerto$ruta" >"$tmp/wrk" 2>&1
  local rps p99 errores
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$tmp/wrk")
  p99=$(awk '$1 == "99%" {print $2}' "$tmp/wrk")
  errores=$(grep -E 'Socket errors|Non-2xx' "$tmp/wrk" | tr -s ' ' || true)
  printf '📈 [Medida HTTP] %-14s %10s pet/s   p99 %8s   %s\n' "$nombre" "$rps" "$p99" "${errores:-sin errores}"
}

echo "🌐 [Medida HTTP] Servidor en 127.0.0.1:$puerto, 64 clientes, ${segundos} s por ruta; carga de la máquina: $(cut -d' ' -f1-3 /proc/loadavg)"
medir "/api/comando" "/api/comando" "$tmp/orden.lua"
medir "página /" "/"
