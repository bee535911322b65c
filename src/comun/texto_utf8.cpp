/*
 * Validates and decodes UTF-8 through one routine, examinar_secuencia, which checks the lead byte
 * and narrows the allowed range of the second byte. Validation skips ASCII eight bytes at a time,
 * and decoding returns 0 on any invalid sequence. Trimming walks whole characters inward from
 * either end, and replacement turns each maximal invalid subpart into a single U+FFFD.
 */
#include "comun/texto_utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comun/texto_ascii.h"

namespace ridazer::comun {

namespace {

// Largo de la subparte máxima de una secuencia UTF-8 que empieza en p[0]:
// devuelve el largo de la secuencia si es válida entera (y `valida` = true), o
// cuántos bytes forman el tramo inválido que se cambia por un solo U+FFFD.
std::size_t examinar_secuencia(const unsigned char* p, std::size_t n, bool& valida) {
    // p[0] is read without a check, so callers must pass n of at least 1.
    const unsigned char c = p[0];
    valida = false;
    if (c < 0x80) {
        valida = true;
        return 1;
    }
    std::size_t largo;
    unsigned char min2 = 0x80, max2 = 0xBF;
    // C0 and C1 could only encode overlong forms of ASCII, so two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF) {
        largo = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        largo = 3;
        // After E0 the second byte must be A0 or more, which rules out overlong three-byte forms;
        // after ED it must be at most 9F, which excludes the surrogates U+D800 to U+DFFF.
        if (c == 0xE0) min2 = 0xA0;
        else if (c == 0xED) max2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        largo = 4;
        // After F0 the second byte must be 90 or more (no overlong forms), and after F4 at most 8F
        // (nothing above U+10FFFF). Leads F5 to FF and lone continuation bytes reach the else
        // branch and count as one bad byte.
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
        // Returning k makes the bytes seen so far one invalid run; for E2 28 A1 it returns 1, so
        // scanning restarts at 28.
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
        // Tramos ASCII de ocho bytes de una vez (el caso de casi todo texto).
        while (t.size() - i >= 8) {
            std::uint64_t ocho;
            std::memcpy(&ocho, p + i, 8);
            // Any set high bit ends the fast path, and the byte-by-byte code takes over.
            if ((ocho & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i >= t.size()) break;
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

std::size_t decodificar_utf8(std::string_view t, std::size_t inicio, char32_t& caracter) {
    if (inicio >= t.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(t.data()) + inicio;
    bool valida;
    const std::size_t largo = examinar_secuencia(p, t.size() - inicio, valida);
    if (!valida) return 0;
    // The mask drops the lead bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4. For C3 A9, (0x03
    // << 6) | 0x29 = 0xE9, which is 'é'.
    char32_t c = largo == 1 ? p[0] : p[0] & (0xFFu >> (largo + 1));
    for (std::size_t k = 1; k < largo; ++k) c = (c << 6) | (p[k] & 0x3Fu);
    caracter = c;
    return largo;
}

bool es_espacio_unicode(char32_t c) {
    // Matches the Unicode White_Space set: tab to carriage return, space, NEL, no-break space, the
    // ogham space, U+2000 to U+200A, the line and paragraph separators, narrow no-break space,
    // medium mathematical space and ideographic space.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view recortar_espacios_unicode_inicio(std::string_view t) {
    std::size_t ini = 0;
    char32_t c = 0;
    while (ini < t.size()) {
        const std::size_t n = decodificar_utf8(t, ini, c);
        // An invalid sequence stops the trimming just as a non-space character would.
        if (n == 0 || !es_espacio_unicode(c)) break;
        ini += n;
    }
    return t.substr(ini);
}

std::string_view recortar_espacios_unicode(std::string_view t) {
    t = recortar_espacios_unicode_inicio(t);
    std::size_t fin = t.size();
    while (fin > 0) {
        // El último carácter empieza en el primer byte que no es de continuación.
        std::size_t i = fin - 1;
        while (i > 0 && fin - i < 4 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
        char32_t c = 0;
        const std::size_t n = decodificar_utf8(t, i, c);
        // If the decoded length does not reach fin, the final bytes are not one whole valid
        // character, so trimming stops there.
        if (n != fin - i || !es_espacio_unicode(c)) break;
        fin = i;
    }
    return t.substr(0, fin);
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

// Empty or all-whitespace text is blank; invalid UTF-8 counts as not blank.
bool en_blanco(std::string_view texto) { return recortar_espacios_unicode_inicio(texto).empty(); }

bool iguales_sin_mayusculas_ascii(std::string_view a, std::string_view b) {
    // Texts of different byte lengths are never equal, and bytes of 0x80 and above must match
    // exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscula_ascii(a[i]) != minuscula_ascii(b[i])) return false;
    return true;
}

}  // namespace ridazer::comun
