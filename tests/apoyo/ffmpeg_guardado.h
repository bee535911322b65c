#pragma once
// Los archivos que la orden ffmpeg hace para las pruebas, una vez por compilación.
// ctest corre cada prueba en su propio proceso, así que un fixture de suite se
// rehacía en cada prueba (cinco llamadas a ffmpeg por prueba en algunas suites,
// y lanzar un proceso desde uno sanitizado cuesta más). Cada orden se guarda en
// RIDAZER_DIR_BINARIO/fixtures_ffmpeg con el nombre de su huella: los argumentos
// y el contenido de cada archivo que nombra; junto a él, la orden entera, que se
// compara antes de usarlo. Cada prueba se lleva una copia (no un enlace: puede
// reescribir el archivo), con la hora de ahora como si ffmpeg la acabara de hacer.
// Varias pruebas a la vez no se pisan: cada una escribe en un nombre propio y lo
// renombra.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "ejecutar.h"

namespace ridazer::pruebas {

namespace detalle_ffmpeg {

inline std::uint64_t fnv1a(const std::string& s, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

inline std::string hex(std::uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

inline bool leer(const std::filesystem::path& p, std::string& texto) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    texto.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Escribe `texto` en `destino` por un nombre provisional propio y un renombrado.
inline bool escribir_atomico(const std::filesystem::path& destino, const std::string& texto,
                             const std::string& provisional) {
    {
        std::ofstream f(provisional, std::ios::binary | std::ios::trunc);
        if (!f || !f.write(texto.data(), static_cast<std::streamsize>(texto.size()))) return false;
    }
    std::error_code ec;
    std::filesystem::rename(provisional, destino, ec);
    if (ec) std::filesystem::remove(provisional, ec);
    return !ec;
}

}  // namespace detalle_ffmpeg

// Ejecuta la orden ffmpeg `orden` (el programa y sus argumentos, el último el
// archivo de salida) con lo guardado si ya se hizo; si no, la ejecuta y guarda
// su resultado. Da el código de salida (0 también cuando la copia salió de lo
// guardado). Lo que no es una salida a un archivo sin más (salida estándar a un
// archivo, sin "-y", un patrón de varios archivos) se ejecuta sin guardar.
// Sin carpeta de compilación (los bancos de bench/) se ejecuta siempre.
inline int ejecutar_ffmpeg_guardado(const std::vector<std::string>& orden, const OpcionesEjecucion& opciones = {}) {
#ifndef RIDAZER_DIR_BINARIO
    return ejecutar_programa(orden, opciones);
#else
    namespace fs = std::filesystem;
    using namespace detalle_ffmpeg;
    if (orden.size() < 3 || !opciones.salida.empty()) return ejecutar_programa(orden, opciones);
    const fs::path destino = orden.back();
    const std::string nombre = destino.filename().string();
    bool con_y = false;
    for (const auto& a : orden) con_y = con_y || a == "-y";
    if (!con_y || nombre.empty() || nombre[0] == '-' || nombre.find('%') != std::string::npos ||
        nombre.find(':') != std::string::npos || !destino.has_extension())
        return ejecutar_programa(orden, opciones);

    // La orden sin su destino (sí su extensión, que elige el formato), con el
    // contenido de cada archivo que nombra (entradas, adjuntos) en lugar de su ruta.
    // Un archivo nombrado sólo dentro de otro (una lista de concat) no cuenta: esas
    // órdenes no deben pasar por aquí.
    std::string clave = "ext=" + destino.extension().string();
    for (std::size_t i = 0; i + 1 < orden.size(); ++i) {
        clave += '\n';
        std::string contenido;
        std::error_code ec;
        if (i > 0 && fs::is_regular_file(orden[i], ec) && leer(orden[i], contenido)) {
            clave += "archivo:" + std::to_string(contenido.size()) + ":" + hex(fnv1a(contenido)) + ":" +
                     hex(fnv1a(contenido, 0x84222325cbf29ce4ull));
        } else {
            clave += orden[i];
        }
    }
    const fs::path carpeta = fs::path(RIDAZER_DIR_BINARIO) / "fixtures_ffmpeg";
    const std::string huella = hex(fnv1a(clave));
    const fs::path guardado = carpeta / (huella + destino.extension().string());
    const fs::path orden_guardada = carpeta / (huella + ".orden");
    std::error_code ec;
    fs::create_directories(destino.parent_path().empty() ? fs::path(".") : destino.parent_path(), ec);
    std::string anotada;
    if (fs::exists(guardado, ec) && leer(orden_guardada, anotada) && anotada == clave) {
        if (fs::copy_file(guardado, destino, fs::copy_options::overwrite_existing, ec) && !ec) return 0;
    }

    const int codigo = ejecutar_programa(orden, opciones);
    if (codigo != 0) return codigo;
    fs::create_directories(carpeta, ec);
    static std::atomic<unsigned> serie{0};
    const std::string propio = "." + std::to_string(::getpid()) + "." + std::to_string(serie++);
    std::string hecho;
    if (!ec && leer(destino, hecho) && escribir_atomico(orden_guardada, clave, (carpeta / (huella + propio + ".o")).string()))
        escribir_atomico(guardado, hecho, (carpeta / (huella + propio + destino.extension().string())).string());
    return 0;
#endif
}

}  // namespace ridazer::pruebas
