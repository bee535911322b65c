#pragma once
// La traducción al español de una letra, llana o con marcas LRC: por trozos de
// 6 líneas a quien traduce (una función; la petición al traductor web está en
// enriquecedor/traductor_web), con vuelta línea a línea cuando un trozo no
// vuelve con sus líneas, y cada marca en su sitio. La prueba de si una
// traducción es de verdad (y no el mismo texto devuelto o un aviso de cupo
// agotado), y el hilo que guarda la traducción que la página hizo por su cuenta.
//
// Todo bloquea a quien llama; nada guarda estado entre llamadas.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "biblioteca/gestor_biblioteca.h"

namespace ridazer::musica {

inline constexpr std::size_t LINEAS_POR_TROZO = 6;

// Una petición al traductor: el texto traducido, o nada si falla de cualquier modo.
using SolicitudTraduccion = std::function<std::optional<std::string>(std::string_view texto)>;

// La letra en español, con tantas líneas como la de entrada y cada marca en la
// suya ("[00:12.00] Hola"). Nunca falla: una línea sin traducción queda como era.
std::string traducir_letra(std::string_view letra, const SolicitudTraduccion& solicitar);

// ¿Puede guardarse o mostrarse `traduccion` como la versión española de `letra`?
bool traduccion_aceptable(std::string_view letra, std::string_view traduccion);

// Guarda la traducción que mandó la página ("guardar_traduccion_letra") y lo
// dice por consola. Toma sólo el cerrojo de la base.
void hilo_persistir_letra(biblioteca::BaseDatosCompartida& bd, std::int64_t id, const std::string& letra_espanol);

}  // namespace ridazer::musica
