// El archivo de una hoja: escritura exacta, lectura de cabecera, directivas,
// nombre de archivo, formato y la prueba de línea de acordes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "biblioteca/util_prueba_bd.h"
#include "musica/cancionero/hoja.h"

namespace ridazer::musica {
namespace {

// Each case's comment gives chord tokens out of all tokens: 4 of 5 passes while 2 of 3, 2 of 4, 3
// of 6 and 3 of 7 fail, so the required share lies above two thirds. Chords in parentheses and
// Latin names count, and a non-breaking space separates tokens.
TEST(LineaDeAcordes, Tabla) {
    struct Caso {
        const char* linea;
        bool acordes;
    };
    for (const Caso& c : std::vector<Caso>{
             {"Am   G  |  F  C", true},       // 4 de 5: la barra sola no cuenta pero suma
             {"mi sol", true},                // nombres latinos
             {"A la luz de la luna", false},  // 3 de 6
             {"Do  Re  Mim", true},
             {"Do Re Sol7", true},
             {"G  |  F", false},              // 2 de 3
             {"(Am) | G |", false},           // 2 de 4
             {"| Am | F | (C) |", false},     // 3 de 7
             {"Am F (C)", true},
             {"C\u00A0G", true},              // espacio Unicode
             {"Cmaj7add9sus4 G", false},      // 12 bytes no cuentan
             {"", false},
             {"   \t", false},
         })
        EXPECT_EQ(es_linea_de_acordes(c.linea), c.acordes) << c.linea;
}

// Each literal backslash followed by n becomes a newline. A doubled backslash before n keeps one
// backslash and still gets the newline, and a lone trailing backslash is left alone.
TEST(FinDeLinea, BarraEne) {
    EXPECT_EQ(normalizar_fin_de_linea("a\\nb\\\\nc\\"), "a\nb\\\nc\\");
    EXPECT_EQ(normalizar_fin_de_linea(""), "");
}

// A header between "---" lines wins over the file name. The name splits as "Artist - Title", and
// without a dash it gives only the title. Keys match in any case and in Spanish or English, outer
// quotes are dropped, lines without a colon are skipped and CRLF endings are removed.
TEST(LeerHoja, Tabla) {
    struct Caso {
        const char* que;
        std::string texto;
        std::optional<std::string> nombre;
        std::string titulo, artista;
        std::optional<std::string> tonalidad;
        std::string afinacion, formato, contenido;
    };
    // An unclosed header swallows the whole text and leaves empty content. A directive, even one
    // padded with spaces, fills only a field the header left empty and is removed, and the first
    // of {k:} and {key:} wins. A chord-over-lyrics body without brackets becomes lacuerda_txt even
    // under a chordpro header. An empty key or tuning stays an empty string, while an empty title
    // falls back to the name.
    const std::vector<Caso> casos = {
        {"nombre con guion", "hola", "Ana - Luna", "Luna", "Ana", std::nullopt, "E A D G B E", "chordpro", "hola"},
        {"nombre sin guion", "hola", "Luna", "Luna", "Artista Desconocido", std::nullopt, "E A D G B E", "chordpro",
         "hola"},
        {"sin nombre válido", "hola", std::nullopt, "Canción Sin Título", "Artista Desconocido", std::nullopt,
         "E A D G B E", "chordpro", "hola"},
        {"cabecera y nombre", "---\ntitle: Propio\n---\nx", "X - Y", "Propio", "X", std::nullopt, "E A D G B E",
         "chordpro", "x"},
        {"comillas y claves en mayúsculas",
         "---\r\nTitle: \"Luna\"\r\nARTISTA: 'Ana'\r\nTono: Em\r\nAFINACION: D A D G B E\r\nFORMATO: raw_tab\r\n"
         "sin dos puntos\r\notra: nada\r\n---\r\ncuerpo\r\n",
         "n", "Luna", "Ana", "Em", "D A D G B E", "raw_tab", "cuerpo"},
        {"cabecera sin cerrar", "---\ntitle: T\nartist: A\nlinea", "n", "T", "A", std::nullopt, "E A D G B E",
         "chordpro", ""},
        {"la cabecera gana a la directiva, que se quita",
         "---\ntitle: T\n---\n{title: Otra}\n  {artist: Yo}  \n{k: D}\n{key: E}\n{Title: Luna}\n{comment: c}", "n",
         "T", "Yo", "D", "E A D G B E", "chordpro", "{Title: Luna}\n{comment: c}"},
        {"directivas cortas y llaves de más", "{t: Corta}}\n{a:  B }\nx", std::nullopt, "Corta", "B", std::nullopt,
         "E A D G B E", "chordpro", "x"},
        {"acordes sobre letra", "---\nformat: chordpro\n---\nC  G  Am  F\nla letra\n", "n", "n",
         "Artista Desconocido", std::nullopt, "E A D G B E", "lacuerda_txt", "C  G  Am  F\nla letra"},
        {"un corchete guarda el formato", "C  G  Am  F\n[C]Hola", "n", "n", "Artista Desconocido", std::nullopt,
         "E A D G B E", "chordpro", "C  G  Am  F\n[C]Hola"},
        {"valores vacíos", "---\ntitle:\nkey:\ntuning: \"\"\n---\n", "n", "n", "Artista Desconocido", "", "",
         "chordpro", ""},
    };
    for (const auto& c : casos) {
        const HojaLeida h = leer_hoja(c.texto, c.nombre);
        EXPECT_EQ(h.titulo, c.titulo) << c.que;
        EXPECT_EQ(h.artista, c.artista) << c.que;
        EXPECT_EQ(h.tonalidad, c.tonalidad) << c.que;
        EXPECT_EQ(h.afinacion, c.afinacion) << c.que;
        EXPECT_EQ(h.formato, c.formato) << c.que;
        EXPECT_EQ(h.contenido, c.contenido) << c.que;
    }
}

// The written file is exact: each header value in double quotes, then a blank line, the body and
// one final newline, named "Artist - Title.md" inside the folder. Reading it back returns the body
// with a leading newline from that blank line and without the final one.
TEST(ArchivoHoja, BytesExactosYVueltaAtras) {
    pruebas::CarpetaTemporal dir;
    CabeceraHoja c{"Luna", "Ana", std::string("Em"), "E A D G B E", "lacuerda_txt"};
    auto r = escribir_archivo_hoja(dir.ruta(), c, "Em   G");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, dir.ruta() / "Ana - Luna.md");
    std::ifstream f(*r, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(),
              "---\ntitle: \"Luna\"\nartist: \"Ana\"\nkey: \"Em\"\ntuning: \"E A D G B E\"\nformat: \"lacuerda_txt\"\n"
              "---\n\nEm   G\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.ruta()), {}), 1);  // sin temporales

    const HojaLeida h = leer_hoja(ss.str(), "Ana - Luna");
    EXPECT_EQ(h.titulo, "Luna");
    EXPECT_EQ(h.artista, "Ana");
    EXPECT_EQ(h.tonalidad, "Em");
    EXPECT_EQ(h.formato, "lacuerda_txt");
    EXPECT_EQ(h.contenido, "\nEm   G");
}

TEST(ArchivoHoja, NombresSaneadosComillasYSaltosDeLinea) {
    EXPECT_EQ(nombre_archivo_hoja("A\"*/:<>?\\|B", "T"), "A_________B - T.md");
    EXPECT_EQ(nombre_archivo_hoja("Artista", ""), "Artista - .md");
    // In header values, each CRLF, CR or LF becomes one space ("Uno Dos", "E A", "md "), inner
    // quotes are written unescaped and an absent key is written as an empty string. The body keeps
    // its CRLF in the file.
    CabeceraHoja c{"Di \"hola\"", "Uno\r\nDos", std::nullopt, "E\nA", "md\r"};
    const std::string t = contenido_archivo_hoja(c, "a\r\nb");
    EXPECT_EQ(t, "---\ntitle: \"Di \"hola\"\"\nartist: \"Uno Dos\"\nkey: \"\"\ntuning: \"E A\"\nformat: \"md \"\n---\n\n"
                 "a\r\nb\n");
    const HojaLeida h = leer_hoja(t, std::nullopt);
    EXPECT_EQ(h.titulo, "Di \"hola");  // sólo se quitan las comillas de los extremos
    EXPECT_EQ(h.artista, "Uno Dos");
    EXPECT_EQ(h.tonalidad, "");
    // Reading turns the body's CRLF into LF and keeps the leading newline from the blank line
    // after the header.
    EXPECT_EQ(h.contenido, "\na\nb");
}

}  // namespace
}  // namespace ridazer::musica
