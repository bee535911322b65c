#pragma once
// Nombres tal como se escriben: la mejor de una lista corta de emisoras o
// artistas para una consulta con otras mayúsculas, sin acentos ni signos, sin
// el "Radio" delante o con una errata (Jaro-Winkler sobre puntos de código).
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ridazer::locucion {

// Umbral de aceptación que anuncia la ayuda del lenguaje.
inline constexpr double UMBRAL_COINCIDENCIA = 0.78;

// Minúsculas Unicode completas, las vocales con tilde, grave o diéresis y la ñ
// sin marca (ninguna otra letra se pliega), y sólo letras, dígitos y espacios
// (los espacios quedan tal cual).
std::string normalizar_sin_acentos(std::string_view texto);

// De 0.0 a 1.0; la bonificación del prefijo común vale 0.1 por carácter (hasta 4).
double similitud_jaro_winkler(std::string_view a, std::string_view b);

// Copia del candidato elegido tal como figura en la lista, o nada. La igualdad
// tras normalizar gana en el acto; contener o estar contenido vale 0.92; sin
// los prefijos "radio ", "fm ", "am " y "the " del candidato, 0.88; si no, la
// mejor similitud. Sólo una puntuación mayor reemplaza; hace falta 0.78.
std::optional<std::string> coincidir_nombre_difuso(std::string_view consulta, std::span<const std::string> candidatos);

}  // namespace ridazer::locucion
