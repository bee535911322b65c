#pragma once
// Apertura segura de un archivo que el programa no creó: sólo para leer y sólo
// si es un archivo regular. Se abre sin bloquear y se mira el tipo del
// descriptor abierto, así una tubería con nombre, un socket o un dispositivo
// con nombre de ".cue" o ".flac" nunca deja colgado a quien lee.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "comun/descriptor_archivo.h"

namespace ridazer::comun {

// Un archivo regular abierto para leer (sigue los enlaces simbólicos hasta el
// archivo) con su tamaño y su hora de modificación (segundos desde 1970, 0 si
// es anterior); nada si no existe, no se puede abrir o no es regular.
struct ArchivoRegular {
    DescriptorArchivo descriptor;
    std::uint64_t tamano = 0;
    std::int64_t mtime_segundos = 0;
};
std::optional<ArchivoRegular> abrir_archivo_regular(const std::filesystem::path& ruta);

// ¿Es la ruta (enlaces seguidos) un archivo regular? No abre nada.
bool es_archivo_regular(const std::filesystem::path& ruta);

// Todo el contenido de un archivo regular; nada si no lo es, no se puede leer
// o pasa de `tope` bytes.
std::optional<std::string> leer_archivo_regular(const std::filesystem::path& ruta, std::size_t tope);
// Sus primeros `tope` bytes (todos si es menor); nada si no es regular o falla.
std::optional<std::string> leer_prefijo_archivo_regular(const std::filesystem::path& ruta, std::size_t tope);

// Lee exactamente `n` bytes en `pos`; falso si el archivo se acaba antes o falla.
bool leer_exacto(int fd, std::uint64_t pos, void* destino, std::size_t n);

// Escribe `bytes` en `destino` a través de un temporal de la misma carpeta
// (mkstemp) que después se renombra encima: quien lea el destino ve el
// archivo viejo entero o el nuevo entero, nunca uno a medias. Falso si falla.
bool escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view bytes);

}  // namespace ridazer::comun
