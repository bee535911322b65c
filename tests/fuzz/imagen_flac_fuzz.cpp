// El lector directo de FLAC: cabeceras (STREAMINFO, VORBIS_COMMENT) y la imagen
// de sus bloques PICTURE, con bytes arbitrarios detrás de "fLaC". Sólo se pasan
// entradas que empiezan por la marca: las demás irían a TagLib y FFmpeg, que no
// son nuestras.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "biblioteca/extractor_metadatos.h"
#include "biblioteca/extractor_metadatos_flac.h"

namespace b = ridazer::biblioteca;
namespace fs = std::filesystem;

namespace {
const fs::path& carpeta() {
    static const fs::path c = [] {
        std::string plantilla = (fs::temp_directory_path() / "ridazer-fuzz-flac.XXXXXX").string();
        if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
        return fs::path(plantilla);
    }();
    static const struct Limpieza {
        ~Limpieza() {
            std::error_code ec;
            fs::remove_all(c, ec);
        }
    } limpieza;
    return c;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    if (tamano < 4 || std::memcmp(datos, "fLaC", 4) != 0) return 0;
    const fs::path ruta = carpeta() / "pista.flac";
    {
        std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(datos), static_cast<std::streamsize>(tamano));
    }
    if (auto c = b::leer_cabeceras_flac(ruta)) {
        for (const auto& [clave, valor] : c->comentarios) (void)clave, (void)valor;
    }
    if (auto img = b::extraer_caratula_incrustada(ruta)) {
        if (img->size() > tamano) __builtin_trap();  // la imagen sale de los bytes del archivo
    }
    return 0;
}
