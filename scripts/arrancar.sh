#!/usr/bin/env bash
# Arranca el reproductor. Sin pantalla, el programa sigue sirviendo su página por HTTP.
set -euo pipefail
exe=$1; shift
exec "$exe" "$@"
