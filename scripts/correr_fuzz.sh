#!/usr/bin/env bash
# Corre cada arnés libFuzzer de tests/fuzz/ durante un tiempo fijo.
# Uso: correr_fuzz.sh <carpeta de compilación con RIDAZER_FUZZ=ON> [segundos por arnés]
# Los arneses corren de a tantos como núcleos haya, cada uno sobre una copia de
# su corpus en una carpeta temporal (las entradas nuevas no ensucian el árbol).
# Si uno encuentra un fallo, su entrada queda en fuzz-hallazgos/ de la carpeta de
# compilación: se añade a tests/fuzz/semillas/<arnés>/ y se arregla con una prueba.
set -uo pipefail
build=${1:?carpeta de compilación}
segundos=${2:-25}
raiz=$(cd "$(dirname "$0")/.." && pwd)
sup="$raiz/tests/sanitizadores"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$sup/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$sup/ubsan.supp}
tmp=$(mktemp -d /tmp/ridazer-fuzz.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
hallazgos="$build/fuzz-hallazgos"
mkdir -p "$hallazgos"
shopt -s nullglob
arneses=("$build"/tests/fuzz/fuzz_*)
if [[ ${#arneses[@]} -eq 0 ]]; then
  echo "❌ [Fuzz] No hay arneses en $build/tests/fuzz (¿compilado con RIDAZER_FUZZ=ON?)" >&2
  exit 1
fi
correr() {
  local exe=$1 nombre=${1##*/fuzz_}
  local corpus="$tmp/$nombre"
  mkdir -p "$corpus"
  cp "$raiz/tests/fuzz/semillas/$nombre"/* "$corpus"/ 2>/dev/null
  if "$exe" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$hallazgos/$nombre-" "$corpus" >"$tmp/$nombre.log" 2>&1; then
    echo "✅ [Fuzz] $nombre: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$tmp/$nombre.log" | grep -o '[0-9]*$') ejecuciones sin hallazgos"
  else
    echo "❌ [Fuzz] $nombre encontró un fallo:" >&2
    tail -60 "$tmp/$nombre.log" >&2
    return 1
  fi
}
fallos=0
activos=0
nucleos=$(nproc)
pids=()
for exe in "${arneses[@]}"; do
  correr "$exe" &
  pids+=($!)
  activos=$((activos + 1))
  if (( activos >= nucleos )); then
    wait -n || fallos=$((fallos + 1))
    activos=$((activos - 1))
  fi
done
while (( activos > 0 )); do
  wait -n || fallos=$((fallos + 1))
  activos=$((activos - 1))
done
(( fallos == 0 )) || { echo "❌ [Fuzz] $fallos arneses con hallazgos (entradas en $hallazgos)" >&2; exit 1; }
