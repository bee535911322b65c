#!/usr/bin/env bash
# Instala playwright-core (sin navegadores propios: las pruebas usan el Chromium de
# Debian) y acorn (el analizador de JavaScript de la revisión de nombres de la
# página) en tests/pagina/node_modules, con las versiones fijadas en
# tests/pagina/package-lock.json. Idempotente: no hace nada si ya está instalado.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
dir="$raiz/tests/pagina"
if [[ -f "$dir/node_modules/playwright-core/package.json" && -f "$dir/node_modules/acorn/package.json" ]]; then
  exit 0
fi
command -v npm >/dev/null || { echo "⚠️ [Pruebas] npm no está instalado" >&2; exit 1; }
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
cd "$dir"
if [[ -f package-lock.json ]]; then
  npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
else
  npm install --no-audit --no-fund --ignore-scripts --loglevel=error
fi
echo "📦 [Pruebas] playwright-core y acorn instalados en tests/pagina/node_modules"
