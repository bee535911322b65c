#pragma once
// Operaciones pequeñas de texto que comparten la biblioteca, la API HTTP, las
// letras, el enriquecedor y la locución: la clave de archivo de caché, el
// saneado de nombres de archivo, filtros de caracteres para números, dos
// decodificadores de bytes heredados y el divisor " - ". Ninguna falla.
//
// Los textos son UTF-8. "Alfanumérico" es Unicode Alphabetic o categoría
// numérica (Nd, Nl, No); "espacio" es Unicode White_Space.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ridazer::biblioteca {

// Cada carácter alfanumérico tal cual (mayúsculas y acentos se quedan); todo
// otro carácter pasa a "_".
std::string clave_cache(std::string_view texto);
// Comillas dobles, asterisco, barra, dos puntos, menor, mayor, interrogación,
// barra invertida y barra vertical pasan a "_"; lo demás se queda.
std::string sanear_nombre_archivo(std::string_view texto);

// Los tramos iniciales de cifras (prefijo_digitos, prefijo_numerico) están en
// comun/texto_ascii.h.
// Los primeros n dígitos ASCII, saltando lo demás.
std::string primeros_digitos(std::string_view texto, std::size_t n);
std::string solo_digitos(std::string_view texto);
std::string filtrar_ganancia(std::string_view texto);  // dígitos, "+", "-", "."
std::string filtrar_pico(std::string_view texto);      // dígitos, "-", "."
std::string filtrar_decimal(std::string_view texto);   // dígitos, "."
// Alfanuméricos y espacios, en orden; lo demás se descarta.
std::string filtrar_alfanumericos(std::string_view texto);

// Un carácter por byte: ASCII tal cual, el resto un blanco.
std::string bytes_a_ascii(std::string_view bytes);
// ISO-8859-1: cada byte es el punto de código de su valor.
std::string decodificar_latin1(std::string_view bytes);

// Lo anterior y lo posterior al primer " - " (sin recortar), o nada.
std::optional<std::pair<std::string, std::string>> dividir_artista_titulo(std::string_view texto);

// --- Apoyos Unicode que usan los lectores de la biblioteca ---

// Quita los espacios Unicode de ambos extremos (`comun::recortar_espacios_unicode`).
std::string_view recortar(std::string_view texto);
// Las palabras del texto: los tramos entre espacios Unicode, sin vacías.
std::vector<std::string_view> dividir_palabras(std::string_view texto);
// El tramo inicial de caracteres que no son espacio (vacío si empieza con uno).
std::string_view primera_palabra(std::string_view texto);
// Los puntos de código del texto; cada tramo no válido cuenta como U+FFFD.
std::u32string puntos_codigo(std::string_view texto);
// Mayúsculas y minúsculas Unicode (sin reglas de idioma).
std::string mayusculas(std::string_view texto);
std::string minusculas(std::string_view texto);
// Igualdad sin distinguir mayúsculas (plegado Unicode).
bool iguales_sin_mayusculas(std::string_view a, std::string_view b);

}  // namespace ridazer::biblioteca
