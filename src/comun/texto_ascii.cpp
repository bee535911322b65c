/*
 * Byte-wise text helpers: ASCII lowercasing, leading digit or number-like prefixes returned as
 * views into the input, and XML escaping of the reserved characters.
 */
#include "comun/texto_ascii.h"

namespace ridazer::comun {

namespace {
constexpr bool es_cifra(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string minusculas_ascii(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = minuscula_ascii(c);
    return r;
}

// The result is a view into texto and must not outlive it; "42abc" gives "42".
std::string_view prefijo_digitos(std::string_view texto) {
    std::size_t i = 0;
    while (i < texto.size() && es_cifra(texto[i])) ++i;
    return texto.substr(0, i);
}

std::string_view prefijo_numerico(std::string_view texto) {
    std::size_t i = 0;
    while (i < texto.size() && (es_cifra(texto[i]) || texto[i] == '-' || texto[i] == '.')) ++i;
    return texto.substr(0, i);
}

std::string escapar_xml(std::string_view texto, bool comillas) {
    std::string r;
    r.reserve(texto.size());
    for (const char c : texto) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            // Without comillas, quotes stay as they are, which suits element text but not
            // attribute values.
            case '\'': r += comillas ? "&apos;" : "'"; break;
            case '"': r += comillas ? "&quot;" : "\""; break;
            default: r += c;
        }
    }
    return r;
}

}  // namespace ridazer::comun
