#include "comun/texto_utf8.h"

#include <cstddef>

namespace ridazer::comun {

namespace {

// Largo de la subparte máxima de una secuencia UTF-8 que empieza en p[0]:
// devuelve el largo de la secuencia si es válida entera (y `valida` = true), o
// cuántos bytes forman el tramo inválido que se cambia por un solo U+FFFD.
std::size_t examinar_secuencia(const unsigned char* p, std::size_t n, bool& valida) {
    const unsigned char c = p[0];
    valida = false;
    if (c < 0x80) {
        valida = true;
        return 1;
    }
    std::size_t largo;
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        largo = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        largo = 3;
        if (c == 0xE0) min2 = 0xA0;
        else if (c == 0xED) max2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        largo = 4;
        if (c == 0xF0) min2 = 0x90;
        else if (c == 0xF4) max2 = 0x8F;
    } else {
        return 1;
    }
    std::size_t k = 1;
    for (; k < largo && k < n; ++k) {
        const unsigned char b = p[k];
        const unsigned char lo = k == 1 ? min2 : 0x80;
        const unsigned char hi = k == 1 ? max2 : 0xBF;
        if (b < lo || b > hi) return k;
    }
    if (k < largo) return k;  // secuencia cortada al final del texto
    valida = true;
    return largo;
}

}  // namespace

bool es_utf8_valido(std::string_view t) {
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    std::size_t i = 0;
    while (i < t.size()) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        bool valida;
        i += examinar_secuencia(p + i, t.size() - i, valida);
        if (!valida) return false;
    }
    return true;
}

std::string utf8_con_reemplazo(std::string_view t) {
    std::string s;
    s.reserve(t.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    std::size_t i = 0;
    while (i < t.size()) {
        bool valida;
        const std::size_t n = examinar_secuencia(p + i, t.size() - i, valida);
        if (valida) s.append(t.data() + i, n);
        else s += "\xEF\xBF\xBD";
        i += n;
    }
    return s;
}

}  // namespace ridazer::comun
