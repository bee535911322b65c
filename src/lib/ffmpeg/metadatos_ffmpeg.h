#pragma once
// Etiquetas, propiedades del flujo e imagen adjunta de un archivo leídas con
// el `Contenedor` de libavformat, para los contenedores que TagLib no abre
// (CAF, Matroska/WebM, DSF, AAC en bruto...). Solo cabeceras: no se decodifica.
// Añade lo que el contenedor no distingue: el orden de bytes del PCM y si el
// sondeo reconoció el archivo por su contenido o solo por el nombre.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ridazer::lib::ffmpeg {

enum class FamiliaCodec {
    PcmLe,  // PCM con signo de 16, 24 o 32 bits, o flotante de 32 o 64 bits, little-endian
    PcmBe,  // lo mismo en big-endian
    Aac,
    Flac,
    WavPack,
    Alac,
    Otro,
};

struct EtiquetaFfmpeg {
    std::string clave;  // en minúsculas
    std::string valor;
};

struct MetadatosFfmpeg {
    bool tiene_pista_audio = false;
    FamiliaCodec codec = FamiliaCodec::Otro;
    std::optional<uint32_t> sample_rate;
    std::optional<uint32_t> bits_por_muestra;
    std::optional<uint32_t> canales;
    std::optional<double> duracion_segundos;
    // Las del contenedor, luego las de la pista de audio, cada lista en su orden.
    std::vector<EtiquetaFfmpeg> etiquetas;
};

// Nada cuando el archivo no se puede abrir, o el sondeo solo lo "reconoce"
// por la extensión (un archivo vacío o basura).
std::optional<MetadatosFfmpeg> leer_metadatos_ffmpeg(const std::filesystem::path& ruta);

// Los bytes de la primera imagen adjunta (carátula) del contenedor, o nada.
std::optional<std::vector<uint8_t>> leer_imagen_adjunta_ffmpeg(const std::filesystem::path& ruta);

}  // namespace ridazer::lib::ffmpeg
