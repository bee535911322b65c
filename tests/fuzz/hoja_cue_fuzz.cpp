// Hojas CUE arbitrarias: la lectura completa (parsear_cue), la ligera de la
// carpeta (leer_cue_de_carpeta) y los tiempos "mm:ss:ff". La hoja se escribe en
// una carpeta temporal propia del proceso, junto a un archivo "a.flac" vacío al
// que puede apuntar su FILE.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "biblioteca/parser_cue.h"

namespace b = ridazer::biblioteca;
namespace fs = std::filesystem;

namespace {
const fs::path& carpeta() {
    static const fs::path c = [] {
        std::string plantilla = (fs::temp_directory_path() / "ridazer-fuzz-cue.XXXXXX").string();
        if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
        std::ofstream(fs::path(plantilla) / "a.flac").put('\0');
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
    const fs::path hoja = carpeta() / "hoja.cue";
    {
        std::ofstream f(hoja, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(datos), static_cast<std::streamsize>(tamano));
    }
    if (auto h = b::parsear_cue(hoja)) {
        if (h->pistas.empty()) __builtin_trap();  // la hoja leída nunca queda sin pistas
        for (const auto& p : h->pistas)
            (void)b::ruta_virtual_cue(p.archivo, p.numero);
    }
    if (auto info = b::leer_cue_de_carpeta(carpeta())) {
        for (const auto& p : info->pistas)
            if (p.numero == 0 || p.titulo.empty()) __builtin_trap();
    }
    (void)b::parsear_tiempo_cue(std::string_view(reinterpret_cast<const char*>(datos), tamano));
    return 0;
}
