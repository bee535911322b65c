#pragma once
// Piezas de los recuadros de la consola: los rellenos cuentan caracteres
// (puntos de código UTF-8), no bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace ridazer::comun {

// Cantidad de caracteres de un texto UTF-8.
std::size_t caracteres_utf8(std::string_view s);

// El texto con espacios a la derecha hasta `ancho` caracteres (uno más largo queda entero).
std::string rellenar_derecha(std::string_view s, std::size_t ancho);

// `s` repetido `veces` veces.
std::string repetir(std::string_view s, std::size_t veces);

}  // namespace ridazer::comun
