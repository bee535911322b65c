#pragma once
// Números y textos tal como el sistema los escribe en JSON y en guiones de la página.
#include <string>
#include <string_view>

namespace ridazer::comun {

// Forma más corta de un float de 32 bits (std::to_chars); los enteros llevan ".0";
// un valor no finito se escribe "null".
std::string json_flotante(float v);
// Lo mismo con un double.
std::string json_doble(double v);
// Para un guion inyectado en la página: un valor no finito se escribe "0".
std::string guion_flotante(float v);
std::string guion_doble(double v);

// Añade un texto como literal JSON: comillas, barra invertida, \b \f \n \r \t y
// los demás controles como \u00xx en minúsculas; lo demás tal cual. Cada
// tramo de bytes que no es UTF-8 válido se escribe como U+FFFD.
void escribir_texto_json(std::string& salida, std::string_view texto);

// Un documento JSON ya escrito, seguro dentro de un <script> y de un guion
// evaluado: '<' como \u003c y U+2028/U+2029 escapados (dentro de JSON sólo
// aparecen en textos, así que el valor no cambia).
std::string json_para_guion(std::string_view json);

// Literal JSON de un texto, seguro dentro de un <script> y de un guion evaluado:
// comillas y controles escapados, '<' como \u003c y U+2028/U+2029 escapados.
std::string literal_texto_pagina(std::string_view texto);

}  // namespace ridazer::comun
