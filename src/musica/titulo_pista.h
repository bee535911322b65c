#pragma once
// Limpieza del título de una pista antes de buscar su letra o de escribirlo en
// una guía: sin el número de pista delante, sin las notas entre corchetes y con
// los espacios juntados en uno.
#include <string>
#include <string_view>

namespace ridazer::musica {

// "03 - Intro [Live]" → "Intro"; "12. Song" → "Song"; "99 Lunas" → "Lunas";
// "1999", "7 Seas" y "01Song" se quedan; los paréntesis no se tocan y un "["
// sin cierre tampoco.
std::string limpiar_titulo_pista(std::string_view titulo);

}  // namespace ridazer::musica
