#pragma once
// La base de datos de la biblioteca: "biblioteca_ridazer.db", su esquema de
// trece tablas y once índices, las migraciones y la limpieza de marcas de
// letras que corren en cada apertura.
//
// Hay una sola conexión en el proceso. Quien posee el asa la guarda tras un
// cerrojo propio; cada sentencia de la biblioteca corre con ese cerrojo tomado.
#include <filesystem>
#include <optional>
#include <string>

#include "comun/resultado.h"
#include "lib/sqlite/sqlite.h"

namespace ridazer::biblioteca {

inline constexpr const char* NOMBRE_BASE_DATOS = "biblioteca_ridazer.db";

struct BaseDatosBiblioteca {
    std::filesystem::path ruta;
    lib::sqlite::Conexion conexion;
};

// Abre (o crea) la base: carpetas que falten, pragmas, esquema, migraciones
// y limpieza. Errores: "Error abriendo SQLite en \"ruta\": …",
// "Error configurando pragmas SQLite: …", "Error creando tablas SQLite: …".
comun::Resultado<BaseDatosBiblioteca> abrir_base_datos(const std::filesystem::path& ruta);

// Dónde vive el archivo: junto al ejecutable si existe ahí; si no, el del
// directorio de trabajo si existe; si no, uno nuevo junto al ejecutable.
// `ruta_ejecutable` ausente o sin carpeta padre cuenta como la carpeta ".".
std::filesystem::path resolver_ruta_base_datos(const std::optional<std::filesystem::path>& ruta_ejecutable);
// Lo mismo con la ruta del ejecutable en marcha (/proc/self/exe).
std::filesystem::path resolver_ruta_base_datos();

// La forma entre comillas con barras invertidas duplicadas con que los
// mensajes de error citan una ruta.
std::string ruta_entre_comillas(const std::filesystem::path& ruta);

}  // namespace ridazer::biblioteca
