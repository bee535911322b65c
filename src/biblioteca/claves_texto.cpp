/*
 * Implements the library's small text helpers on UTF-8 input, using ICU for character properties
 * and case mapping. por_caracter decodes one code point at a time with U8_NEXT and passes the
 * callback both the code point (-1 for an invalid run) and its original bytes, so filters can copy
 * the bytes unchanged instead of re-encoding them. recortar, primera_palabra and dividir_palabras
 * return views into the caller's text, which must outlive them. The other helpers build new
 * strings.
 */
#include "biblioteca/claves_texto.h"
#include "comun/texto_utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ridazer::biblioteca {

namespace {

// -1 is how U8_NEXT marks an invalid sequence. Treating it as non-alphanumeric turns each invalid
// run into one "_" in clave_cache.
bool es_alfanumerico(UChar32 c) {
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto tipo = u_charType(c);
    return tipo == U_DECIMAL_DIGIT_NUMBER || tipo == U_LETTER_NUMBER || tipo == U_OTHER_NUMBER;
}

bool es_espacio(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool es_digito_ascii(char c) { return c >= '0' && c <= '9'; }

// Recorre el texto carácter a carácter; un tramo no válido llega como -1
// junto con sus bytes originales.
template <class F>
void por_caracter(std::string_view texto, F&& f) {
    const auto* s = reinterpret_cast<const uint8_t*>(texto.data());
    const auto largo = static_cast<int32_t>(texto.size());
    int32_t i = 0;
    while (i < largo) {
        const int32_t inicio = i;
        UChar32 c = 0;
        // Moves i past exactly one code point or one invalid run, which is what lets substr below
        // slice out that character's bytes.
        U8_NEXT(s, i, largo, c);
        f(c, texto.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
    }
}

template <class Pred>
std::string filtrar_ascii(std::string_view texto, Pred pred) {
    std::string salida;
    for (const char c : texto) {
        if (pred(c)) salida += c;
    }
    return salida;
}

}  // namespace

// For example, "AC/DC: Live" becomes "AC_DC__Live". A multi-byte letter such as "é" keeps both of
// its bytes.
std::string clave_cache(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    por_caracter(texto, [&](UChar32 c, std::string_view bytes) {
        if (es_alfanumerico(c)) {
            salida.append(bytes);
        } else {
            salida += '_';
        }
    });
    return salida;
}

// Works byte by byte. UTF-8 continuation bytes are all at least 0x80, so they never match these
// ASCII characters and multi-byte characters survive.
std::string sanear_nombre_archivo(std::string_view texto) {
    std::string salida(texto);
    for (char& c : salida) {
        switch (c) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
                c = '_';
                break;
            default: break;
        }
    }
    return salida;
}

// The size check runs before each append, so n = 0 gives "". For example, ("Track 7 of 12", 2)
// gives "71".
std::string primeros_digitos(std::string_view texto, std::size_t n) {
    std::string salida;
    for (const char c : texto) {
        if (salida.size() >= n) break;
        if (es_digito_ascii(c)) salida += c;
    }
    return salida;
}

std::string solo_digitos(std::string_view texto) { return filtrar_ascii(texto, es_digito_ascii); }

// For example, "-6.5 dB" gives "-6.5". The result is filtered text only and is not checked to be a
// valid number.
std::string filtrar_ganancia(std::string_view texto) {
    return filtrar_ascii(texto, [](char c) { return es_digito_ascii(c) || c == '+' || c == '-' || c == '.'; });
}

std::string filtrar_pico(std::string_view texto) {
    return filtrar_ascii(texto, [](char c) { return es_digito_ascii(c) || c == '-' || c == '.'; });
}

std::string filtrar_decimal(std::string_view texto) {
    return filtrar_ascii(texto, [](char c) { return es_digito_ascii(c) || c == '.'; });
}

// Spaces are kept. For example, "Guns N' Roses!" becomes "Guns N Roses".
std::string filtrar_alfanumericos(std::string_view texto) {
    std::string salida;
    por_caracter(texto, [&](UChar32 c, std::string_view bytes) {
        if (es_alfanumerico(c) || es_espacio(c)) salida.append(bytes);
    });
    return salida;
}

// Keeps the byte length, one output character per input byte.
std::string bytes_a_ascii(std::string_view bytes) {
    std::string salida(bytes);
    for (char& c : salida) {
        if (static_cast<unsigned char>(c) >= 0x80) c = ' ';
    }
    return salida;
}

// Each high byte becomes two UTF-8 bytes. For example, 0xE9 becomes 0xC3 0xA9, because 0xE9 >> 6 =
// 3 and 0xE9 & 0x3F = 0x29. The reserve assumes about a quarter of the bytes are non-ASCII.
std::string decodificar_latin1(std::string_view bytes) {
    std::string salida;
    salida.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            salida += c;
        } else {
            salida += static_cast<char>(0xC0 | (b >> 6));
            salida += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return salida;
}

// Splits only at the first separator. For example, "A - B - C" gives ("A", "B - C").
std::optional<std::pair<std::string, std::string>> dividir_artista_titulo(std::string_view texto) {
    const auto pos = texto.find(" - ");
    if (pos == std::string_view::npos) return std::nullopt;
    return std::make_pair(std::string(texto.substr(0, pos)), std::string(texto.substr(pos + 3)));
}

std::string_view recortar(std::string_view texto) { return comun::recortar_espacios_unicode(texto); }

std::string_view primera_palabra(std::string_view texto) {
    const auto* s = reinterpret_cast<const uint8_t*>(texto.data());
    const auto largo = static_cast<int32_t>(texto.size());
    int32_t fin = 0;
    while (fin < largo) {
        int32_t i = fin;
        UChar32 c = 0;
        // Decodes from a copy of the position, so fin stops before the space. An invalid run (-1)
        // is not a space and stays in the word.
        U8_NEXT(s, i, largo, c);
        if (es_espacio(c)) break;
        fin = i;
    }
    return texto.substr(0, static_cast<std::size_t>(fin));
}

// After trimming, the text starts with a non-space, so every word is at least one byte long and
// the loop always advances.
std::vector<std::string_view> dividir_palabras(std::string_view texto) {
    std::vector<std::string_view> salida;
    for (;;) {
        texto = recortar(texto);
        if (texto.empty()) return salida;
        const std::string_view p = primera_palabra(texto);
        salida.push_back(p);
        texto.remove_prefix(p.size());
    }
}

std::u32string puntos_codigo(std::string_view texto) {
    std::u32string salida;
    salida.reserve(texto.size());
    por_caracter(texto, [&](UChar32 c, std::string_view) { salida += c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c); });
    return salida;
}

std::string mayusculas(std::string_view texto) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    // The root locale means no language-specific mappings apply. Full mapping can change the
    // length; for example, "ß" becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    std::string salida;
    u.toUTF8String(salida);
    return salida;
}

std::string minusculas(std::string_view texto) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    u.toLower(icu::Locale::getRoot());
    std::string salida;
    u.toUTF8String(salida);
    return salida;
}

bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace ridazer::biblioteca
