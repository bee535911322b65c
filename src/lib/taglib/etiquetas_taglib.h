#pragma once
// Capa fina sobre TagLib: lectura de etiquetas, propiedades del flujo e imagen
// incrustada de un archivo de audio, y escritura de etiquetas (fixtures y
// bancos de medida). Nada fuera de esta carpeta incluye cabeceras de TagLib.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::lib::taglib {

// Codificación del audio tal como la deja ver el contenedor.
enum class CodecTaglib {
    Desconocido,
    PcmLe,        // PCM con signo de 16, 24 o 32 bits, o flotante de 32 o 64 bits, little-endian
    PcmBe,        // lo mismo en big-endian
    Aac,
    Flac,
    WavPack,
    Alac,
    Otro,         // MP3, Vorbis, Opus, PCM de 8 bits, ADPCM, A-law...
    PcmIndeterminado,  // WAVE_FORMAT_EXTENSIBLE: el subformato no lo expone TagLib
};

// Una etiqueta: la clave con que TagLib la nombra (su campo normalizado, p. ej.
// "ALBUMARTIST", "REPLAYGAIN_TRACK_GAIN") y un valor; una por cada valor.
struct Etiqueta {
    std::string clave;
    std::string valor;
};

struct LecturaTaglib {
    CodecTaglib codec = CodecTaglib::Desconocido;
    uint32_t sample_rate = 0;      // 0: desconocida
    uint32_t bits_por_muestra = 0; // 0: desconocido
    uint32_t canales = 0;
    std::optional<double> duracion_segundos;  // muestras / frecuencia cuando se conocen
    // Etiquetas que preceden al contenedor (un ID3v2 delante de un FLAC) y las
    // del propio contenedor, cada lista en su orden.
    std::vector<Etiqueta> etiquetas_previas;
    std::vector<Etiqueta> etiquetas;
    // Hay una imagen incrustada que leer_imagen devolvería.
    bool con_imagen = false;
};

// Nada cuando TagLib no reconoce el archivo o no puede abrirlo. Las etiquetas
// van en el orden del archivo donde el formato lo guarda y TagLib lo deja ver
// (marcos ID3v2; comentarios Vorbis de Ogg Vorbis y Opus, leídos del paquete);
// en MP4, APE, ASF e INFO de RIFF, en el orden de las claves de TagLib.
std::optional<LecturaTaglib> leer_archivo(const std::filesystem::path& ruta);

// Los campos de un bloque de comentarios Vorbis (proveedor, cuántos, y cada
// "CLAVE=valor" con su largo), en su orden, como bytes sin tocar: clave y
// valor se separan en el primer "=", y un campo sin "=" o con la clave vacía
// se salta. Nada si el bloque está cortado.
std::optional<std::vector<Etiqueta>> leer_comentarios_vorbis(std::string_view bloque);

// Datos de la primera imagen de las etiquetas del contenedor (FLAC PICTURE y
// METADATA_BLOCK_PICTURE de Ogg, APIC de ID3v2, covr de MP4, WM/Picture de ASF).
struct ImagenTaglib {
    bool abierto = false;  // TagLib reconoció y abrió el archivo
    std::optional<std::vector<uint8_t>> datos;
};
ImagenTaglib leer_imagen(const std::filesystem::path& ruta);

// Sustituye las etiquetas del archivo por las dadas (clave en la forma de
// TagLib, p. ej. "TITLE") y guarda. Falso si no se pudo abrir o guardar.
bool escribir_etiquetas(const std::filesystem::path& ruta, const std::vector<Etiqueta>& etiquetas);

}  // namespace ridazer::lib::taglib
