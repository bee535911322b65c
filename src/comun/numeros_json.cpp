#include "comun/numeros_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ridazer::comun {
namespace {
template <class F>
std::string corto(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}
}  // namespace

std::string json_flotante(float v) { return std::isfinite(v) ? corto(v) : "null"; }
std::string json_doble(double v) { return std::isfinite(v) ? corto(v) : "null"; }
std::string guion_flotante(float v) { return std::isfinite(v) ? corto(v) : "0"; }
std::string guion_doble(double v) { return std::isfinite(v) ? corto(v) : "0"; }

std::string literal_texto_pagina(std::string_view texto) {
    std::string s;
    s.reserve(texto.size() + 2);
    s.push_back('"');
    for (std::size_t i = 0; i < texto.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(texto[i]);
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case '\b': s += "\\b"; break;
            case '\f': s += "\\f"; break;
            case '<': s += "\\u003c"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    s += buf;
                } else if (c == 0xE2 && i + 2 < texto.size() &&
                           static_cast<unsigned char>(texto[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(texto[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(texto[i + 2]) == 0xA9)) {
                    s += static_cast<unsigned char>(texto[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    s.push_back(static_cast<char>(c));
                }
        }
    }
    s.push_back('"');
    return s;
}

}  // namespace ridazer::comun
