#pragma once
// Utilidades de las pruebas de la base de la biblioteca: una carpeta temporal
// propia de cada prueba y lecturas rápidas de una sola celda.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "lib/sqlite/sqlite.h"

namespace ridazer::pruebas {

// Ejecuta SQL sin parámetros y falla la prueba si no se puede.
inline void sql(lib::sqlite::Conexion& c, const std::string& texto) {
    auto r = c.ejecutar(texto);
    ASSERT_TRUE(r.ok()) << texto << "\n" << r.error();
}

// Primera celda de la primera fila como entero (nullopt si NULL o sin fila).
inline std::optional<std::int64_t> entero_sql(lib::sqlite::Conexion& c, const std::string& texto) {
    auto s = c.preparar(texto);
    if (!s) return std::nullopt;
    auto p = s->paso();
    if (!p || !*p || s->tipo(0) == lib::sqlite::TipoColumna::Nulo) return std::nullopt;
    return s->entero(0);
}

inline std::optional<std::string> texto_sql(lib::sqlite::Conexion& c, const std::string& texto) {
    auto s = c.preparar(texto);
    if (!s) return std::nullopt;
    auto p = s->paso();
    if (!p || !*p || s->tipo(0) == lib::sqlite::TipoColumna::Nulo) return std::nullopt;
    return s->texto(0);
}

}  // namespace ridazer::pruebas
