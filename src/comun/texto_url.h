#pragma once
// Codificación por ciento de un texto para ponerlo en una dirección.
#include <string>
#include <string_view>

namespace ridazer::comun {

// Cada byte salvo A-Z a-z 0-9 - . _ ~ pasa a '%' y dos cifras hexadecimales mayúsculas.
std::string a_hexadecimal(std::string_view bytes);

}  // namespace ridazer::comun
