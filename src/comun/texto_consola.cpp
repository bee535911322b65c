/*
 * Pads and repeats text for console boxes, measuring width as the count of UTF-8 lead bytes rather
 * than the count of bytes.
 */
#include "comun/texto_consola.h"

namespace ridazer::comun {

std::size_t caracteres_utf8(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string rellenar_derecha(std::string_view s, std::size_t ancho) {
    std::string r(s);
    const std::size_t n = caracteres_utf8(s);
    if (n < ancho) r.append(ancho - n, ' ');
    return r;
}

std::string repetir(std::string_view s, std::size_t veces) {
    std::string r;
    r.reserve(s.size() * veces);
    for (std::size_t i = 0; i < veces; ++i) r.append(s);
    return r;
}

}  // namespace ridazer::comun
