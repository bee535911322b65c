// Hojas CUE arbitrarias: la lectura completa (parsear_cue), la ligera de la
// carpeta (leer_cue_de_carpeta) y los tiempos "mm:ss:ff". La hoja se escribe en
// una carpeta temporal propia del proceso, junto a un archivo "a.flac" vacío al
// que puede apuntar su FILE.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "biblioteca/parser_cue.h"

namespace b = ridazer::biblioteca;
namespace fs = std::filesystem;

namespace {
// Una carpeta propia del proceso, que se borra al salir.
const fs::path& carpeta() {
    static const ridazer::pruebas::CarpetaTemporal c;
    static const bool preparada = [] {
        ridazer::pruebas::escribir_archivo(c.ruta() / "a.flac", std::string_view("\0", 1));
        return true;
    }();
    (void)preparada;
    return c.ruta();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const fs::path hoja = carpeta() / "hoja.cue";
    ridazer::pruebas::escribir_archivo(hoja, std::string_view(reinterpret_cast<const char*>(datos), tamano));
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
