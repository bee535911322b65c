#pragma once
// Validez UTF-8 de unos bytes y su copia con cada tramo inválido cambiado por
// U+FFFD (un reemplazo por cada subparte máxima inválida, como pide Unicode);
// el carácter que empieza en un byte y el recorte de espacios Unicode.
#include <cstddef>
#include <string>
#include <string_view>

namespace ridazer::comun {

bool es_utf8_valido(std::string_view bytes);
std::string utf8_con_reemplazo(std::string_view bytes);

// El carácter de la secuencia UTF-8 bien formada que empieza en `inicio` y su
// largo en bytes; 0 (y `caracter` sin tocar) si ahí no empieza una secuencia válida.
std::size_t decodificar_utf8(std::string_view bytes, std::size_t inicio, char32_t& caracter);

// ¿Es un espacio en blanco de Unicode (la propiedad White_Space)?
bool es_espacio_unicode(char32_t caracter);
// El texto sin los espacios Unicode (bien codificados) de sus dos extremos, o
// sólo del comienzo. Un byte que no es UTF-8 válido detiene el recorte.
std::string_view recortar_espacios_unicode(std::string_view texto);
std::string_view recortar_espacios_unicode_inicio(std::string_view texto);
// ¿Está en blanco: vacío o sólo espacios Unicode (bien codificados)? Un byte que
// no es UTF-8 válido cuenta como texto.
bool en_blanco(std::string_view texto);

// ¿Son iguales byte a byte, salvo las letras ASCII, que se comparan sin mayúsculas?
bool iguales_sin_mayusculas_ascii(std::string_view a, std::string_view b);

}  // namespace ridazer::comun
