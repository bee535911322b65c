// Acordes: notación inglesa/latina, candidatas, rugosidad, mejor forma y diagrama.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "musica/acordes.h"

namespace ridazer::musica {
namespace {

// Alias for the muted-string marker in the fret arrays below. The pressed-string count in the
// diagram test counts only fret values other than 0 and below 128, so muted strings and open
// strings are both left out of it.
constexpr std::uint8_t X = CUERDA_MUTEADA;

// Each case translates one chord name in one direction. Leading and trailing spaces are dropped,
// and a Latin root is found in any case ("DO", "do", "LAm7"). The suffix is copied unchanged. So
// "Faug" read as Latin becomes "F" plus "ug", giving "Fug". English to Latin leaves unknown roots
// as they are ("c", "H7"). Empty or blank input gives an empty string, and a lone slash stays as
// it is.
TEST(Cifrado, TablaDeTraducciones) {
    struct Caso {
        const char* entrada;
        // True translates English to Latin; false translates Latin to English.
        bool a_latino;
        const char* esperado;
    };
    const std::vector<Caso> casos = {
        // Latino → inglés
        {"Do#m7", false, "C#m7"}, {"Sol/Si", false, "G/B"}, {"Re/Fa#", false, "D/F#"}, {"lam", false, "Am"},
        {"  Mim  ", false, "Em"}, {"Sib7", false, "Bb7"},   {"Mi#", false, "E#"},      {"Am", false, "Am"},
        {"C7", false, "C7"},      {"Dsus4", false, "Dsus4"}, {"Faug", false, "Fug"},  {"Sol#m", false, "G#m"},
        {"Solb", false, "Gb"},    {"Sol7", false, "G7"},     {"DO", false, "C"},      {"do", false, "C"},
        {"LAm7", false, "Am7"},  // el sufijo guarda sus propias mayúsculas
        // Inglés → latino
        {"C#m7", true, "Do#m7"}, {"Cm", true, "Dom"}, {"Bb", true, "Sib"}, {"G/B", true, "Sol/Si"},
        {"Cb", true, "Dob"},     {"c", true, "c"},     {"H7", true, "H7"},
        // Vacíos y barras
        {"", false, ""}, {"   ", true, ""}, {"/", false, "/"}, {"/", true, "/"},
    };
    // The message prints the input and the direction, so a failing row can be found in the table.
    for (const auto& c : casos)
        EXPECT_EQ(traducir_cifrado(c.entrada, c.a_latino), c.esperado) << c.entrada << " a_latino=" << c.a_latino;
}

// The table is checked by position as well as by size. Inserting or reordering a form moves index
// 37 (D9, barre at fret 5) and index 40, and this test then fails.
TEST(Formas, TablaDe58EnOrden) {
    const auto tabla = construir_tabla_formas();
    ASSERT_EQ(tabla.size(), 58u);
    EXPECT_EQ(tabla.front().simbolo, "C");
    EXPECT_EQ(tabla[40].nombre, "Mi7#9 (Tolmedo)");
    EXPECT_EQ(tabla.back().simbolo, "Cadd9");
    EXPECT_EQ(tabla[37].cejilla, 5);  // D9
}

// The candidate list is the same for a Latin and an English name. A lowercase root such as "la" is
// read as major. The order of the list matters: index 0 is the first form, and the diagram tests
// pick forms by index.
TEST(Formas, Candidatas) {
    // Keeps only the symbols, so whole candidate lists can be compared in order.
    auto simbolos = [](std::string_view nombre) {
        std::vector<std::string> r;
        for (const auto& f : candidatos_digitacion(nombre)) r.push_back(f.simbolo);
        return r;
    };
    EXPECT_EQ(simbolos("Lam"), simbolos("Am"));
    EXPECT_EQ(simbolos("Am"), (std::vector<std::string>{"Am", "Am7", "Am (Cej. 5)"}));
    EXPECT_EQ(simbolos("la"), (std::vector<std::string>{"A", "A (Cej. 5)"}));
    EXPECT_EQ(simbolos("Fa#m"), (std::vector<std::string>{"F#m"}));
    EXPECT_EQ(candidatos_digitacion("E7#9").at(0).nombre, "Mi7#9 (Tolmedo)");

    // Ni en las listas ni en la tabla: una forma muteada con el nombre inglés.
    struct Muteada {
        const char* pedido;
        const char* simbolo;
        const char* nombre;
    };
    // A name with no known forms gets one all-muted form. Its symbol is the English translation
    // and its name is the Latin one. For example, "Faug" becomes the symbol "Fug", and translating
    // "Fug" back gives the name "Faug". "Sol/Si" and "G/B" give the same pair.
    for (const Muteada& m : std::vector<Muteada>{{"Gm", "Gm", "Solm"},
                                                 {"C#m", "C#m", "Do#m"},
                                                 {"bm", "bm", "bm"},
                                                 {"G/B", "G/B", "Sol/Si"},
                                                 {"Sol/Si", "G/B", "Sol/Si"},
                                                 {"D/F#", "D/F#", "Re/Fa#"},
                                                 {"Faug", "Fug", "Faug"},
                                                 {"", "", ""}}) {
        const auto c = candidatos_digitacion(m.pedido);
        ASSERT_EQ(c.size(), 1u) << m.pedido;
        EXPECT_EQ(c[0].simbolo, m.simbolo) << m.pedido;
        EXPECT_EQ(c[0].nombre, m.nombre) << m.pedido;
        // All six strings are muted, so nothing sounds. This is why the frequency search later
        // finds nothing for "Gm".
        EXPECT_EQ(c[0].trastes, (std::array<std::uint8_t, 6>{X, X, X, X, X, X})) << m.pedido;
        EXPECT_EQ(c[0].cejilla, 0) << m.pedido;
    }
}

// Roughness is checked for shapes at A = 440 Hz. In these rows the expected score drops as
// roughness rises (0.162 → 57.8, 0.582 → 27.6). A single note, or no note at all, has zero
// roughness, a score of 100 and the monophonic label.
TEST(Rugosidad, FormasConocidas) {
    struct Caso {
        FormaAcorde forma;
        double rugosidad;
        double puntuacion;
        const char* etiqueta;
    };
    const std::vector<Caso> casos = {
        {{"C", "Do", {X, 3, 2, 0, 1, 0}, 0}, 0.582, 27.6, "Rugosidad Crítica"},
        {{"Am", "Lam", {X, 0, 2, 2, 1, 0}, 0}, 0.404, 35.5, "Rugosidad Crítica"},
        {{"Dm", "Rem", {X, X, 0, 2, 3, 1}, 0}, 0.162, 57.8, "Tensión Marcada / Disonancia"},
        {{"F (Fácil)", "Fa (Fácil)", {X, X, 3, 2, 1, 1}, 0}, 0.245, 47.5, "Tensión Marcada / Disonancia"},
        {{"solo", "solo", {X, X, X, 2, X, X}, 0}, 0.0, 100.0, "Pura (Monofónica)"},
        {{"", "", {X, X, X, X, X, X}, 0}, 0.0, 100.0, "Pura (Monofónica)"},
    };
    for (const auto& c : casos) {
        const auto r = evaluar_rugosidad(c.forma, 440.0);
        EXPECT_DOUBLE_EQ(r.rugosidad, c.rugosidad) << c.forma.simbolo;
        EXPECT_DOUBLE_EQ(r.puntuacion, c.puntuacion) << c.forma.simbolo;
        EXPECT_EQ(r.etiqueta, c.etiqueta) << c.forma.simbolo;
    }
    // The frequencies list only the sounding strings, from the lowest string up. The C shape has
    // five, with the muted sixth string left out. For example, the A string at fret 3 is 110 ×
    // 2^(3/12) ≈ 130.81.
    const auto c = evaluar_rugosidad(casos[0].forma, 440.0);
    const std::vector<double> esperadas = {130.81, 164.81, 196.00, 261.63, 329.63};
    ASSERT_EQ(c.frecuencias.size(), esperadas.size());
    for (std::size_t i = 0; i < esperadas.size(); ++i) EXPECT_NEAR(c.frecuencias[i], esperadas[i], 0.01);
    // This is the roughness given to two decimals: 0.582 → 0.58.
    EXPECT_DOUBLE_EQ(c.rugosidad_centesimas, 0.58);
    EXPECT_EQ(evaluar_rugosidad(casos[4].forma, 440.0).frecuencias.size(), 1u);
}

// The best fingering is the candidate with the highest score, not the first one. For "C" the
// barre-3 form (30.1) beats the open C (27.6) from the roughness test. For "Am" the open form
// (35.5) beats candidates 2 and 1, as the last two checks confirm.
TEST(Rugosidad, MejorDigitacion) {
    struct Caso {
        const char* acorde;
        const char* simbolo;
        double puntuacion;
    };
    for (const Caso& c : std::vector<Caso>{{"Am", "Am", 35.5},
                                           {"C", "C (Cej. 3)", 30.1},
                                           {"G", "G (Cej. 3)", 28.0},
                                           {"F", "F (Fácil)", 47.5},
                                           {"Em", "Em (Cej. 7)", 36.6},
                                           {"D", "D", 40.5}}) {
        const auto m = mejor_digitacion(c.acorde, 440.0);
        EXPECT_EQ(m.forma.simbolo, c.simbolo) << c.acorde;
        EXPECT_DOUBLE_EQ(m.consonancia.puntuacion, c.puntuacion) << c.acorde;
    }
    // Las otras dos de Am, por debajo de la elegida.
    EXPECT_DOUBLE_EQ(evaluar_rugosidad(candidatos_digitacion("Am")[2], 440.0).puntuacion, 30.1);
    EXPECT_DOUBLE_EQ(evaluar_rugosidad(candidatos_digitacion("Am")[1], 440.0).puntuacion, 28.7);
}

// El documento esperado, escrito a mano elemento por elemento.
std::string cabeza(const std::string& simbolo, const std::string& nombre) {
    // The SVG header: a 110×135 view box with the symbol centred at x 55, y 15, and the Latin name
    // below it at y 27. The diagram tests compare whole strings, so every attribute and line break
    // must match.
    return "<svg viewBox='0 0 110 135' xmlns='http://www.w3.org/2000/svg' "
           "style='background:#0F121C;border-radius:6px;font-family:JetBrains Mono,monospace'>\n"
           "<text x='55' y='15' fill='#FFFFFF' font-size='11' font-weight='800' text-anchor='middle'>" +
           simbolo +
           "</text>\n"
           "<text x='55' y='27' fill='#38BDF8' font-size='8.5' text-anchor='middle'>" +
           nombre + "</text>\n";
}
const std::string TRASTES =
    "<line x1='20' y1='58' x2='90' y2='58' stroke='#334155' stroke-width='1'/>\n"
    "<line x1='20' y1='76' x2='90' y2='76' stroke='#334155' stroke-width='1'/>\n"
    "<line x1='20' y1='94' x2='90' y2='94' stroke='#334155' stroke-width='1'/>\n"
    "<line x1='20' y1='112' x2='90' y2='112' stroke='#334155' stroke-width='1'/>\n";
// The six strings sit at x = 20 + 14·i, from the lowest string (20) to the highest (90). The three
// lower strings (x ≤ 48) are drawn 1.5 wide.
std::string cuerda(int x) {
    return "<line x1='" + std::to_string(x) + "' y1='40' x2='" + std::to_string(x) +
           "' y2='112' stroke='#64748B' stroke-width='" + (x <= 48 ? "1.5" : "1") + "'/>\n";
}
// A pressed-string dot. Its radius of 5 is the marker the tests count to find dots.
std::string punto(int x, int y) {
    return "<circle cx='" + std::to_string(x) + "' cy='" + std::to_string(y) +
           "' r='5' fill='#FF2A5F' stroke='#FFFFFF' stroke-width='1'/>\n";
}
// An open-string ring above the top line. Its radius of 3.2 keeps it out of the dot count.
std::string aire(int x) {
    return "<circle cx='" + std::to_string(x) + "' cy='34' r='3.2' fill='none' stroke='#22C55E' stroke-width='1.2'/>\n";
}
std::string cruz(int x) {
    return "<text x='" + std::to_string(x) +
           "' y='36' fill='#EF4444' font-size='9' font-weight='800' text-anchor='middle'>\u2715</text>\n";
}
// The thick nut line, drawn only when the diagram starts at the first fret.
const std::string CEJUELA =
    "<line x1='20' y1='40' x2='90' y2='40' stroke='#E2E8F0' stroke-width='3' stroke-linecap='round'/>\n";
// Replaces the nut with a thin line plus an "Fr.N" label giving the fret the diagram starts from.
std::string rotulo(int traste) {
    return "<line x1='20' y1='40' x2='90' y2='40' stroke='#475569' stroke-width='1.5'/>\n"
           "<text x='4' y='52' fill='#F59E0B' font-size='9' font-weight='700'>Fr." +
           std::to_string(traste) + "</text>\n";
}

// Open C (x 3 2 0 1 0): a cross on the lowest string, fret 3 → y 85, fret 2 → y 67, fret 1 → y 49,
// and rings on the open strings. Each string's line comes before its marker, from left to right.
TEST(Diagrama, DoAbiertoByteAByte) {
    const std::string esperado = cabeza("C", "Do") + CEJUELA + TRASTES + cuerda(20) + cruz(20) + cuerda(34) +
                                 punto(34, 85) + cuerda(48) + punto(48, 67) + cuerda(62) + aire(62) + cuerda(76) +
                                 punto(76, 49) + cuerda(90) + aire(90) + "</svg>";
    EXPECT_EQ(dibujar_diagrama_acorde(candidatos_digitacion("C")[0]), esperado);
}

// Candidate 3 of "C" has its barre at fret 8, so the diagram starts there. Frets 8 10 10 9 8 8 map
// to rows y 49, 85, 85, 67, 49, 49.
TEST(Diagrama, DoConCejillaEnOchoByteAByte) {
    const std::string esperado = cabeza("C (Cej. 8)", "Do (Cej. 8)") + rotulo(8) + TRASTES + cuerda(20) +
                                 punto(20, 49) + cuerda(34) + punto(34, 85) + cuerda(48) + punto(48, 85) +
                                 cuerda(62) + punto(62, 67) + cuerda(76) + punto(76, 49) + cuerda(90) +
                                 punto(90, 49) + "</svg>";
    EXPECT_EQ(dibujar_diagrama_acorde(candidatos_digitacion("C")[3]), esperado);
}

// Shapes that do not fit from the first fret start at their lowest pressed fret. In E7#9 the open
// low string gets a ring and is ignored when that fret is chosen. So 6 → y 49, 7 → y 67 and 8 → y
// 85.
TEST(Diagrama, FormasQueNoCabenSeDibujanDesdeSuTrasteMasBajo) {
    auto tabla = construir_tabla_formas();
    auto buscar = [&](std::string_view s) {
        for (const auto& f : tabla)
            if (f.simbolo == s) return f;
        return FormaAcorde{};
    };
    // E7#9: 0 7 6 7 8 x, sin cejilla → desde el 6.
    EXPECT_EQ(dibujar_diagrama_acorde(buscar("E7#9")),
              cabeza("E7#9", "Mi7#9 (Tolmedo)") + rotulo(6) + TRASTES + cuerda(20) + aire(20) + cuerda(34) +
                  punto(34, 67) + cuerda(48) + punto(48, 49) + cuerda(62) + punto(62, 67) + cuerda(76) +
                  punto(76, 85) + cuerda(90) + cruz(90) + "</svg>");
    // A13: 5 x 5 6 7 x → desde el 5, tres filas.
    const std::string a13 = dibujar_diagrama_acorde(buscar("A13"));
    EXPECT_NE(a13.find("Fr.5"), std::string::npos);
    EXPECT_NE(a13.find(punto(20, 49)), std::string::npos);
    EXPECT_NE(a13.find(punto(76, 85)), std::string::npos);
    // D9: x 5 4 5 5 5 con cejilla en 5: el 4 queda por debajo → desde el 4.
    const std::string d9 = dibujar_diagrama_acorde(buscar("D9"));
    EXPECT_NE(d9.find("Fr.4"), std::string::npos);
    EXPECT_NE(d9.find(punto(48, 49)), std::string::npos);
    for (int x : {34, 62, 76, 90}) EXPECT_NE(d9.find(punto(x, 67)), std::string::npos) << x;
    // Cada forma de la tabla y de las listas dibuja un punto por cuerda pisada.
    for (const char* nombre : {"Am", "Bm", "Dm", "Em", "A", "B", "C", "D", "E", "F", "G"})
        for (const auto& f : candidatos_digitacion(nombre)) tabla.push_back(f);
    for (const auto& f : tabla) {
        std::size_t pisadas = 0;
        for (auto t : f.trastes) pisadas += (t != 0 && t < 128);
        const std::string svg = dibujar_diagrama_acorde(f);
        std::size_t puntos = 0;
        // Counts every occurrence of "r='5'". Only dots use that radius.
        for (std::size_t p = svg.find("r='5'"); p != std::string::npos; p = svg.find("r='5'", p + 1)) ++puntos;
        EXPECT_EQ(puntos, pisadas) << f.simbolo;
    }
}

// A name made of XML special characters gets the all-muted fallback. Its text must come out as
// entities, with the raw characters absent. It starts at the first fret (nut drawn), has six
// crosses and no dots, and ends by closing the SVG.
TEST(Diagrama, MuteadaYEscapado) {
    const std::string svg = dibujar_diagrama_acorde(candidatos_digitacion("<&>'\"")[0]);
    EXPECT_NE(svg.find(">&lt;&amp;&gt;&apos;&quot;</text>"), std::string::npos);
    EXPECT_EQ(svg.find("<&>"), std::string::npos);
    EXPECT_NE(svg.find(CEJUELA), std::string::npos);
    std::size_t cruces = 0;
    for (std::size_t p = svg.find("\u2715"); p != std::string::npos; p = svg.find("\u2715", p + 1)) ++cruces;
    EXPECT_EQ(cruces, 6u);
    EXPECT_EQ(svg.find("r='5'"), std::string::npos);
    EXPECT_TRUE(svg.ends_with("</svg>"));
}

}  // namespace
}  // namespace ridazer::musica

namespace ridazer::musica {
namespace {

// Las seis frecuencias de una forma (0 en las muteadas).
std::vector<double> sonando(std::array<std::uint8_t, 6> trastes) {
    // Open-string frequency × 2^(fret/12): fret 12 doubles it, and muted strings stay at 0. The
    // vector always has six entries, so it can be compared with the result of frecuencias_acorde
    // in full.
    std::vector<double> f(6, 0.0);
    for (std::size_t i = 0; i < 6; ++i)
        if (trastes[i] != X) f[i] = CUERDAS_AL_AIRE_HZ[i] * std::exp2(trastes[i] / 12.0);
    return f;
}

// Names are matched trimmed and in any case, Latin or English, and "7M" works like "maj7". Exact
// equality with sonando means the same formula gives the same rounding. Names outside the shape
// table take the first candidate from the search.
TEST(FrecuenciasAcorde, FormasPropiasYBusquedaDeDigitaciones) {
    struct Caso {
        const char* nombre;
        std::array<std::uint8_t, 6> trastes;
    };
    const std::vector<Caso> casos{
        {"Am", {X, 0, 2, 2, 1, 0}},
        {"LAM", {X, 0, 2, 2, 1, 0}},
        {"sol7", {3, 2, 0, 0, 0, 1}},
        {"  Sol7 ", {3, 2, 0, 0, 0, 1}},
        {"Do7M", {X, 3, 2, 0, 0, 0}},
        {"cmaj7", {X, 3, 2, 0, 0, 0}},
        {"E7#9", {0, 7, 6, 7, 8, X}},
        {"mi7#9", {0, 7, 6, 7, 8, X}},
        // La novena bemol suena como tal: Fa en la segunda cuerda.
        {"E7b9", {0, 7, 6, 7, 6, X}},
        {"la13", {5, X, 5, 6, 7, X}},
        // Fuera de la tabla propia: la primera candidata de la búsqueda.
        {"F#m", {2, 4, 4, 2, 2, 2}},
        {"Am7", {X, 0, 2, 0, 1, 0}},
        {"Dsus4", {X, X, 0, 2, 3, 3}},
    };
    for (const Caso& c : casos) {
        const auto f = frecuencias_acorde(c.nombre);
        ASSERT_TRUE(f.has_value()) << c.nombre;
        EXPECT_EQ(*f, sonando(c.trastes)) << c.nombre;
    }
    // Sin candidata que suene, nada; la búsqueda recibe el nombre tal cual.
    for (const char* nombre : {"", "   ", "Gm", "Xyz"}) EXPECT_FALSE(frecuencias_acorde(nombre).has_value()) << nombre;
}

}  // namespace
}  // namespace ridazer::musica
