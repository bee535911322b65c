#pragma once
// Decodificación de referencia con FFmpeg solo (sin conversión ni
// almacenamiento): la vara con la que se mide el coste del resto.
#include <cstdint>
#include <string>

#include "comun/resultado.h"

namespace ridazer::lib::ffmpeg {

// Abre `ruta` con la E/S propia de FFmpeg, decodifica su flujo de audio
// predeterminado entero y devuelve los cuadros decodificados.
comun::Resultado<std::uint64_t> decodificar_solo_ffmpeg(const std::string& ruta);

}  // namespace ridazer::lib::ffmpeg
