#pragma once
// Lectura directa de las cabeceras de un FLAC (STREAMINFO, VORBIS_COMMENT y si
// hay bloques PICTURE) con una sola lectura del comienzo del archivo. Es el
// camino rápido del escaneo para el formato más común; cualquier cosa fuera
// de lo corriente (ID3v2 delante, bloques rotos) devuelve nada y el llamador
// recurre a TagLib.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ridazer::biblioteca {

struct CabecerasFlac {
    uint32_t sample_rate = 0;
    uint32_t canales = 0;
    uint32_t bits_por_muestra = 0;
    uint64_t muestras = 0;  // 0: desconocidas
    // Comentarios en su orden: clave en minúsculas, valor en UTF-8 (lo inválido como U+FFFD).
    std::vector<std::pair<std::string, std::string>> comentarios;
    bool con_imagen = false;
};

std::optional<CabecerasFlac> leer_cabeceras_flac(const std::filesystem::path& ruta);

}  // namespace ridazer::biblioteca
