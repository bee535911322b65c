/*
 * Checks the text helpers from biblioteca and comun against fixed inputs. It covers key and
 * filename sanitisers, digit and number filters, Latin-1 decoding, trimming, case mapping, word
 * splitting and UTF-8 validation. The first test runs every helper that maps one string to another
 * through a single table. Helpers that take an extra count or return a view are wrapped in lambdas
 * so every row shares one signature. The remaining tests cover helpers that return vectors, code
 * points, optional pairs or booleans.
 */
#include "comun/texto_utf8.h"
#include "biblioteca/claves_texto.h"

#include <gtest/gtest.h>

#include <functional>

namespace ridazer {
namespace {

using namespace biblioteca;

// One table row: a label used only in failure messages, the helper under test, its input and the
// exact bytes it must produce.
struct CasoFiltro {
    const char* nombre;
    // std::function lets plain functions and lambdas sit in the same vector. The lambdas either
    // bind a count or copy a returned string_view into a std::string.
    std::function<std::string(std::string_view)> f;
    std::string entrada;
    std::string esperado;
};

TEST(ClavesTexto, FiltrosYClaves) {
    // Rows are grouped by helper. clave_cache keeps letters and numbers from any script but turns
    // each other code point, or each lone invalid byte, into one underscore, so "x\xFF" "y" gives
    // "x_y". Splitting the literal before "b" keeps that hex digit out of the preceding escape.
    // primeros_digitos returns fewer digits when the input has fewer, as with "1-2" giving "12".
    // filtrar_decimal drops the sign while filtrar_ganancia keeps it. decodificar_latin1 gets an
    // explicit length so the leading NUL byte survives.
    const std::vector<CasoFiltro> casos = {
        {"clave_cache", clave_cache, "Los Tres Amigos", "Los_Tres_Amigos"},
        {"clave_cache", clave_cache, "Café Azul!", "Café_Azul_"},
        {"clave_cache", clave_cache, "Rojo/Negro", "Rojo_Negro"},
        {"clave_cache", clave_cache, "", ""},
        {"clave_cache", clave_cache, "Ⅻ²½日本語", "Ⅻ²½日本語"},  // número letra, otro número, ideogramas
        {"clave_cache", clave_cache, "a\xC2\xA0" "b\t😀", "a_b__"},  // NBSP, tab y emoji no son alfanuméricos
        {"clave_cache", clave_cache, "x\xFF" "y", "x_y"},              // un byte suelto no válido
        {"sanear_nombre_archivo", sanear_nombre_archivo, "¿Qué? / Live: 1985", "¿Qué_ _ Live_ 1985"},
        {"sanear_nombre_archivo", sanear_nombre_archivo, "a\"*/:<>?\\|b", "a_________b"},
        {"sanear_nombre_archivo", sanear_nombre_archivo, " .. con espacios ", " .. con espacios "},
        {"primeros_digitos(4)", [](std::string_view t) { return primeros_digitos(t, 4); }, "17/05/2001", "1705"},
        {"primeros_digitos(4)", [](std::string_view t) { return primeros_digitos(t, 4); }, "1-2", "12"},
        {"primeros_digitos(0)", [](std::string_view t) { return primeros_digitos(t, 0); }, "123", ""},
        {"solo_digitos", solo_digitos, "a1b2c3", "123"},
        {"filtrar_pico", filtrar_pico, "0.98 (peak)", "0.98"},
        {"filtrar_ganancia", filtrar_ganancia, "gain: +1.5dB", "+1.5"},
        {"filtrar_ganancia", filtrar_ganancia, "-7.25 dB", "-7.25"},
        {"filtrar_decimal", filtrar_decimal, "120 BPM", "120"},
        {"filtrar_decimal", filtrar_decimal, "-1.5", "1.5"},
        {"filtrar_alfanumericos", filtrar_alfanumericos, "¡Hola, Mundo!", "Hola Mundo"},
        {"filtrar_alfanumericos", filtrar_alfanumericos, "a\u3000b\u2028c\x01", "a\u3000b\u2028c"},
        {"bytes_a_ascii", bytes_a_ascii, "Canci\xF3n", "Canci n"},
        {"decodificar_latin1", decodificar_latin1, "Canci\xF3n", "Canción"},
        {"decodificar_latin1", decodificar_latin1, std::string("\x00\x7F\x80\xFF", 4), std::string("\x00\x7F\xC2\x80\xC3\xBF", 6)},
        {"recortar", [](std::string_view t) { return std::string(recortar(t)); }, "\u3000\t a b \u00A0\r\n", "a b"},
        {"recortar", [](std::string_view t) { return std::string(recortar(t)); }, "   ", ""},
        {"recortar", [](std::string_view t) { return std::string(recortar(t)); }, "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // BOM no es espacio
        {"utf8_con_reemplazo", comun::utf8_con_reemplazo, "a\xFF" "b\xC3", "a\uFFFDb\uFFFD"},
        {"mayusculas", mayusculas, "ﬁle straße", "FILE STRASSE"},
        {"minusculas", minusculas, "ÁRBOL.FLAC", "árbol.flac"},
        {"primera_palabra", [](std::string_view t) { return std::string(primera_palabra(t)); }, "ÁLBUM\u00A0Sur", "ÁLBUM"},
        {"primera_palabra", [](std::string_view t) { return std::string(primera_palabra(t)); }, " x", ""},
    };
    // Streaming the label and the input makes each failing row identify itself, since all rows run
    // in one test.
    for (const auto& c : casos) {
        EXPECT_EQ(c.f(c.entrada), c.esperado) << c.nombre << "(\"" << c.entrada << "\")";
    }
}

// dividir_palabras splits on runs of any whitespace, including ideographic space and NBSP, and
// drops empty pieces; quotes are ordinary characters, so "a b" stays split. puntos_codigo decodes
// UTF-8 into code points and yields U+FFFD for an invalid byte.
TEST(ClavesTexto, PalabrasYPuntosDeCodigo) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(dividir_palabras("\u3000PROGRAMAR  lun\t08:00\u00A0RADIO \"a b\" "),
              (V{"PROGRAMAR", "lun", "08:00", "RADIO", "\"a", "b\""}));
    EXPECT_EQ(dividir_palabras(" \n "), V{});
    EXPECT_EQ(puntos_codigo("añ😀"), (std::u32string{U'a', U'\u00F1', U'\U0001F600'}));
    EXPECT_EQ(puntos_codigo("a\xFF"), (std::u32string{U'a', U'\uFFFD'}));
}

// Only the first " - " separates, so "A - B - C" leaves "B - C" as the title, and a bare hyphen
// without spaces gives no result. Only the separator's own spaces are removed: "  X  -  Y " yields
// "  X " and " Y ".
TEST(ClavesTexto, DividirArtistaTitulo) {
    auto ab = dividir_artista_titulo("A - B - C");
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->first, "A");
    EXPECT_EQ(ab->second, "B - C");
    EXPECT_FALSE(dividir_artista_titulo("A-B"));
    auto bordes = dividir_artista_titulo(" - ");
    ASSERT_TRUE(bordes);
    EXPECT_EQ(bordes->first, "");
    EXPECT_EQ(bordes->second, "");
    auto sin_recortar = dividir_artista_titulo("  X  -  Y ");
    ASSERT_TRUE(sin_recortar);
    EXPECT_EQ(sin_recortar->first, "  X ");
    EXPECT_EQ(sin_recortar->second, " Y ");
}

// Case-insensitive equality folds accented capitals, such as Á to á, but does not strip accents,
// so "album" and "álbum" stay different.
TEST(ClavesTexto, Utf8EIgualdadSinMayusculas) {
    EXPECT_TRUE(comun::es_utf8_valido("Canción ✓ 😀"));
    EXPECT_TRUE(comun::es_utf8_valido("\xEF\xBB\xBF"));
    EXPECT_FALSE(comun::es_utf8_valido("Canci\xF3n"));
    EXPECT_FALSE(comun::es_utf8_valido("\xC0\xAF"));          // forma demasiado larga
    EXPECT_FALSE(comun::es_utf8_valido("\xED\xA0\x80"));      // sustituto
    EXPECT_FALSE(comun::es_utf8_valido("\xF4\x90\x80\x80"));  // más allá de U+10FFFF
    EXPECT_TRUE(iguales_sin_mayusculas("ÁLBUM.FLAC", "álbum.flac"));
    EXPECT_FALSE(iguales_sin_mayusculas("album.flac", "álbum.flac"));
}

}  // namespace
}  // namespace ridazer
