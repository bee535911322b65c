// El lector directo de FLAC: cabeceras (STREAMINFO, VORBIS_COMMENT) y la imagen
// de sus bloques PICTURE, con bytes arbitrarios detrás de "fLaC". Sólo se pasan
// entradas que empiezan por la marca: las demás irían a TagLib y FFmpeg, que no
// son nuestras.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "biblioteca/extractor_metadatos.h"
#include "biblioteca/extractor_metadatos_flac.h"

namespace b = ridazer::biblioteca;
namespace fs = std::filesystem;

namespace {
// Una carpeta propia del proceso, que se borra al salir.
const fs::path& carpeta() {
    static const ridazer::pruebas::CarpetaTemporal c;
    return c.ruta();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    if (tamano < 4 || std::memcmp(datos, "fLaC", 4) != 0) return 0;
    const fs::path ruta = carpeta() / "pista.flac";
    ridazer::pruebas::escribir_archivo(ruta, std::string_view(reinterpret_cast<const char*>(datos), tamano));
    if (auto c = b::leer_cabeceras_flac(ruta)) {
        for (const auto& [clave, valor] : c->comentarios) (void)clave, (void)valor;
    }
    if (auto img = b::extraer_caratula_incrustada(ruta)) {
        if (img->size() > tamano) __builtin_trap();  // la imagen sale de los bytes del archivo
    }
    return 0;
}
