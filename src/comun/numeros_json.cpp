/*
 * Formats numbers and text for JSON and for scripts embedded in a page. Floats use the shortest
 * to_chars form with ".0" added to integers, and non-finite values become "null" in JSON or "0" in
 * scripts. Text is checked as UTF-8 and its invalid runs replaced, then escaped by copying whole
 * runs between the bytes that need escaping; literal_texto_pagina adds the script-safety pass on
 * top.
 */
#include "comun/numeros_json.h"

#include <array>
#include <charconv>
#include <cmath>

#include "comun/texto_utf8.h"

namespace ridazer::comun {
namespace {
template <class F>
std::string corto(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // A '.', an exponent or an 'n' already marks a non-integer form: 3.0f gives "3" and then
    // "3.0", while 1e20 gives "1e+20" and stays as it is.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}
}  // namespace

std::string json_flotante(float v) { return std::isfinite(v) ? corto(v) : "null"; }
std::string json_doble(double v) { return std::isfinite(v) ? corto(v) : "null"; }
std::string guion_flotante(float v) { return std::isfinite(v) ? corto(v) : "0"; }
std::string guion_doble(double v) { return std::isfinite(v) ? corto(v) : "0"; }

namespace {

constexpr std::array<bool, 256> tabla_escape() {
    std::array<bool, 256> t{};
    // Only bytes 0x00 to 0x1F, the quote and the backslash are escaped; DEL and bytes of 0x80 and
    // above are copied unchanged.
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
constexpr std::array<bool, 256> NECESITA_ESCAPE = tabla_escape();

void escapar_valido(std::string& s, std::string_view t) {
    s.push_back('"');
    // inicio marks the start of the pending run of plain bytes, which is appended only when an
    // escape or the end is reached.
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (!NECESITA_ESCAPE[c]) continue;
        s.append(t.data() + inicio, i - inicio);
        inicio = i + 1;
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\b': s += "\\b"; break;
            case '\f': s += "\\f"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default: {
                static constexpr char HEX[] = "0123456789abcdef";
                const char u[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
                s.append(u, 6);
            }
        }
    }
    s.append(t.data() + inicio, t.size() - inicio);
    s.push_back('"');
}

}  // namespace

void escribir_texto_json(std::string& salida, std::string_view texto) {
    // Valid input is escaped directly, which avoids the copy that the replacement step makes.
    if (es_utf8_valido(texto)) escapar_valido(salida, texto);
    else escapar_valido(salida, utf8_con_reemplazo(texto));
}

std::string json_para_guion(std::string_view json) {
    std::string s;
    s.reserve(json.size() + 16);
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<') {
            s.append("\\u003c");
        } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
                   (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            s.append(json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
            i += 2;
        } else {
            s.push_back(c);
        }
    }
    return s;
}

std::string literal_texto_pagina(std::string_view texto) {
    std::string s;
    s.reserve(texto.size() + 2);
    escribir_texto_json(s, texto);
    // The order matters: JSON escaping comes first, and the script pass then works on the already
    // quoted literal.
    return json_para_guion(s);
}

}  // namespace ridazer::comun
