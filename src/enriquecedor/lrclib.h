#pragma once
// La letra de una pista en LRCLIB: "/api/get" una vez por cada forma del
// intérprete y, si ninguna trae letra, una búsqueda libre "/api/search".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enriquecedor/direcciones_web.h"

namespace ridazer::enriquecedor {

inline constexpr std::chrono::milliseconds PLAZO_LRCLIB{4000};

// El registro de las dos rutas; falta o null cuentan como ausente, un texto
// vacío como presente.
struct RespuestaLrcLib {
    std::optional<std::string> letra_llana;        // "plainLyrics"
    std::optional<std::string> letra_sincronizada;  // "syncedLyrics"
    bool tiene_letra() const { return letra_llana || letra_sincronizada; }
};

// Los candidatos de intérprete, sin repetidos: el principal del crédito entero
// (siempre, aunque vacío), el principal de cada trozo entre comas y el
// principal de lo anterior a " feat" (o, si no hay, a " Ft").
std::vector<std::string> candidatos_artista_lrclib(std::string_view credito);

// Un registro leído de forma estricta; nada si el texto no lo es.
std::optional<RespuestaLrcLib> leer_respuesta_lrclib(std::string_view texto);
// Una lista de registros (toda legible); nada si no lo es.
std::optional<std::vector<RespuestaLrcLib>> leer_busqueda_lrclib(std::string_view texto);

// El primer registro con letra; nada si ninguno la trae o todo falla.
std::optional<RespuestaLrcLib> buscar_letra_lrclib(std::string_view credito, std::string_view titulo,
                                                   const DireccionesWeb& d,
                                                   std::chrono::milliseconds plazo = PLAZO_LRCLIB);

}  // namespace ridazer::enriquecedor
