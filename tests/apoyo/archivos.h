#pragma once
// Escribir y leer archivos enteros en las pruebas.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace ridazer::pruebas {

// Escribe `bytes` en `ruta` tal cual (crea las carpetas que falten y reemplaza
// lo que hubiera).
inline void escribir_archivo(const std::filesystem::path& ruta, std::string_view bytes) {
    if (ruta.has_parent_path()) std::filesystem::create_directories(ruta.parent_path());
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Todo el contenido de un archivo ("" si no se puede leer).
inline std::string leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace ridazer::pruebas
