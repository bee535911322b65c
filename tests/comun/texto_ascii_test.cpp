/*
 * Table-driven checks of the ASCII text helpers: lowercasing, leading-digit and leading-number
 * prefixes, and XML escaping in attribute and text modes. A compile-time check covers the
 * single-character lowercase. Each row carries its helper's name, so a failure message says which
 * one broke.
 */
#include "comun/texto_ascii.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace ridazer::comun {
namespace {

// Una tabla para las cinco funciones: cada una sólo mira bytes ASCII y deja
// cualquier otro byte (acentos, bytes sueltos no UTF-8) tal cual.
TEST(TextoAscii, MinusculasCifrasYEscapeXml) {
    // std::function lets plain functions and lambdas share one column. The lambdas turn
    // string_view results into std::string so every row compares the same type, and they fix
    // escapar_xml's second argument.
    struct Caso {
        std::string_view funcion;
        std::function<std::string(std::string_view)> f;
        std::string entrada, salida;
    };
    const auto digitos = [](std::string_view t) { return std::string(prefijo_digitos(t)); };
    const auto numerico = [](std::string_view t) { return std::string(prefijo_numerico(t)); };
    const auto xml = [](std::string_view t) { return escapar_xml(t); };
    const auto xml_texto = [](std::string_view t) { return escapar_xml(t, false); };
    // '@', '[', '`' and '{' sit just outside A–Z and a–z and must stay unchanged. prefijo_numerico
    // keeps a leading '-', digits, '.' and '-', stops at 'e' (so "-1.5e3" gives "-1.5") and
    // returns nothing for a leading '+'. escapar_xml does not recognise existing entities, so
    // "&amp;" is escaped again, and with false it leaves quotes and apostrophes alone.
    const Caso casos[] = {
        {"minusculas_ascii", minusculas_ascii, "FLAC.Mp3 [AZ@[`{]", "flac.mp3 [az@[`{]"},
        {"minusculas_ascii", minusculas_ascii, "ÁLBUM Ñ", "Álbum Ñ"},  // sólo ASCII
        {"minusculas_ascii", minusculas_ascii, "A\xFF" "B\xC3", "a\xFF" "b\xC3"},
        {"minusculas_ascii", minusculas_ascii, "", ""},
        {"prefijo_digitos", digitos, "07 de 12", "07"},
        {"prefijo_digitos", digitos, "3/12", "3"},
        {"prefijo_digitos", digitos, "x7", ""},
        {"prefijo_digitos", digitos, "-1", ""},
        {"prefijo_digitos", digitos, "٣٤", ""},  // cifras no ASCII
        {"prefijo_numerico", numerico, "-3.5dB", "-3.5"},
        {"prefijo_numerico", numerico, "-1.5e3", "-1.5"},
        {"prefijo_numerico", numerico, "+1", ""},
        {"prefijo_numerico", numerico, "1.2.3-", "1.2.3-"},
        {"escapar_xml", xml, "a<b>&'c'\"d\"", "a&lt;b&gt;&amp;&apos;c&apos;&quot;d&quot;"},
        {"escapar_xml", xml, "Sol#m7 ñ \xFF", "Sol#m7 ñ \xFF"},
        {"escapar_xml", xml, "&amp;", "&amp;amp;"},
        {"escapar_xml(texto)", xml_texto, "a<b>&'c'\"d\"", "a&lt;b&gt;&amp;'c'\"d\""},
    };
    for (const auto& c : casos) EXPECT_EQ(c.f(c.entrada), c.salida) << c.funcion << ": " << c.entrada;
    // minuscula_ascii works in constant expressions, and a byte above ASCII such as 0xC9 comes
    // back unchanged.
    static_assert(minuscula_ascii('Q') == 'q' && minuscula_ascii('q') == 'q' && minuscula_ascii('\xC9') == '\xC9');
}

}  // namespace
}  // namespace ridazer::comun
