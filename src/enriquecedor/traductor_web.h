#pragma once
// La petición al traductor web de fuera: un texto (un trozo de letra o una
// línea) y su versión española. El troceo de una letra y la prueba de si lo
// devuelto es de verdad una traducción viven en musica/letras/traduccion.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "enriquecedor/direcciones_web.h"

namespace ridazer::enriquecedor {

inline constexpr std::chrono::milliseconds PLAZO_TRADUCCION{4000};

// GET "<traductor>/translate_a/single?client=gtx&sl=auto&tl=es&dt=t&q=" y el
// texto codificado, con el User-Agent de navegador. La respuesta es una lista
// cuyo primer elemento es otra lista: se juntan los primeros textos de sus
// elementos. Nada si lo juntado queda vacío al recortarlo. Con `plazo_agotado`,
// anota allí si la petición se quedó sin plazo.
std::optional<std::string> solicitar_traduccion(std::string_view texto, const DireccionesWeb& d,
                                                std::chrono::milliseconds plazo = PLAZO_TRADUCCION,
                                                bool* plazo_agotado = nullptr);

}  // namespace ridazer::enriquecedor
