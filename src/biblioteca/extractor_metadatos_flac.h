#pragma once
// Lectura directa de los bloques de metadatos de un FLAC: STREAMINFO,
// VORBIS_COMMENT (en el orden del archivo) y la imagen incrustada (un bloque
// PICTURE, o si no hay ninguno un comentario METADATA_BLOCK_PICTURE), con
// lecturas pequeñas del comienzo del archivo. Es el camino rápido del escaneo para el formato más común; un
// archivo fuera de lo corriente (bloques rotos) devuelve nada y el llamador
// recurre a TagLib. Sólo se abren archivos regulares.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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
    // Un ID3v2 precede al FLAC: sus etiquetas las lee TagLib.
    bool con_id3v2 = false;
    // Hora de modificación del archivo abierto (segundos desde 1970, 0 si es anterior).
    int64_t mtime_segundos = 0;
};

std::optional<CabecerasFlac> leer_cabeceras_flac(const std::filesystem::path& ruta);

// La imagen de la vía rápida: hallada, ninguna en los bloques (recorridos
// hasta el último), un bloque ilegible, o no es un FLAC.
enum class VeredictoImagenFlac { Imagen, SinImagen, Ilegible, NoEsFlac };
VeredictoImagenFlac imagen_flac(const std::filesystem::path& ruta, std::vector<uint8_t>& salida);

}  // namespace ridazer::biblioteca
