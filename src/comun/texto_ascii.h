#pragma once
// Texto byte a byte, sin Unicode: minúsculas ASCII, el tramo inicial de cifras
// y el escape de los cinco caracteres reservados de XML. Los bytes de 0x80 en
// adelante pasan siempre tal cual.
#include <string>
#include <string_view>

namespace ridazer::comun {

// 'A'…'Z' pasan a 'a'…'z'; cualquier otro byte se queda (no depende del locale).
constexpr char minuscula_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string minusculas_ascii(std::string_view texto);

// Cifras ASCII iniciales ("" si el texto no empieza por una).
std::string_view prefijo_digitos(std::string_view texto);
// Caracteres iniciales que son cifras ASCII, '-' o '.'.
std::string_view prefijo_numerico(std::string_view texto);

// & < > pasan a &amp; &lt; &gt;; con `comillas`, también ' y " a &apos; y
// &quot; (lo que pide el valor de un atributo). Lo demás, tal cual.
std::string escapar_xml(std::string_view texto, bool comillas = true);

}  // namespace ridazer::comun
