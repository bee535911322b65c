#pragma once
// Validez UTF-8 de unos bytes y su copia con cada tramo inválido cambiado por
// U+FFFD (un reemplazo por cada subparte máxima inválida, como pide Unicode).
#include <string>
#include <string_view>

namespace ridazer::comun {

bool es_utf8_valido(std::string_view bytes);
std::string utf8_con_reemplazo(std::string_view bytes);

}  // namespace ridazer::comun
