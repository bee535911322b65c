// La guía armónica en sus dos formas, la limpieza del título y las dos pruebas
// inversas (guía generada y guía propia).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "musica/guia_armonica.h"
#include "musica/titulo_pista.h"

namespace ridazer::musica {
namespace {

// Fallback analysis with key, meter and tempo set, no chord steps or sections, and not
// instrumental.
AnalisisAcustico respaldo() {
    AnalisisAcustico a;
    a.tonalidad = "E Major";
    a.compas = "4/4";
    a.bpm = 120.0;
    a.es_instrumental = false;
    return a;
}

// Splits on '\n' and keeps empty pieces, so "a\n" gives {"a", ""}, and text without a newline
// gives one line.
std::vector<std::string> lineas(const std::string& t) {
    std::vector<std::string> r;
    std::size_t i = 0;
    for (;;) {
        const std::size_t f = t.find('\n', i);
        r.push_back(t.substr(i, f == std::string::npos ? std::string::npos : f - i));
        if (f == std::string::npos) return r;
        i = f + 1;
    }
}

// Pasos cada 2 s desde 0 con los nombres dados.
std::vector<AcordePaso> pasos(const std::vector<std::string>& nombres) {
    std::vector<AcordePaso> r;
    for (std::size_t i = 0; i < nombres.size(); ++i) r.push_back({2.0f * static_cast<float>(i), nombres[i], {}});
    return r;
}

// "03 -", "12.", "07-" and "99 " are stripped before text, while "7 Seas", "1999", "12" and
// "01Song" stay whole. Bracketed parts go, but parentheses and an unclosed bracket stay. Runs of
// whitespace, U+3000 included, collapse to one space with the ends trimmed.
TEST(TituloPista, Limpieza) {
    const std::pair<const char*, const char*> casos[] = {
        {"03 - Intro [Live]", "Intro"},
        {"12. Song", "Song"},
        {"07- Song", "Song"},
        {"99 Lunas", "Lunas"},
        {"99 \u3000 Lunas", "Lunas"},
        {"1999", "1999"},
        {"7 Seas", "7 Seas"},
        {"01Song", "01Song"},
        {"Song (Live) [2011 Remaster]", "Song (Live)"},
        {"Song [unclosed", "Song [unclosed"},
        {"  A  [x]  B [y] ", "A B"},
        {"12", "12"},
        {"", ""},
    };
    for (const auto& [entrada, salida] : casos) EXPECT_EQ(limpiar_titulo_pista(entrada), salida) << entrada;
}

// Without chord steps, the guide has three lines at 0, 3.5 and 8 s, all marked [Am]. The artist is
// trimmed, the title cleaned and the tempo printed with one decimal. The two forms differ only in
// the labels Key/Tonalidad and Tempo/Pulso.
TEST(GuiaArmonica, SinPasosTresLineasPorForma) {
    const GuiaArmonica g = generar_guia_armonica("  Ana Torres \t", "03 - Mar [Live]", respaldo());
    EXPECT_EQ(g.letra_original,
              "[00:00.00] Ana Torres - Mar (Guia Armonica y Acordes)\n"
              "[00:03.50] [Am] Key: E Major | Tempo: 120.0 BPM (4/4)\n"
              "[00:08.00] [Am] Desarrollo Acustico (E Major)");
    EXPECT_EQ(g.letra_espanol,
              "[00:00.00] Ana Torres - Mar (Guia Armonica y Acordes)\n"
              "[00:03.50] [Am] Tonalidad: E Major | Pulso: 120.0 BPM (4/4)\n"
              "[00:08.00] [Am] Desarrollo Acustico (E Major)");
}

// Four steps still give the fallback lines, but the chord shown is the first step's G. 98.46 BPM
// prints as 98.5, and an instrumental track changes the first line's suffix.
TEST(GuiaArmonica, CuatroPasosDanElRespaldo) {
    AnalisisAcustico a = respaldo();
    a.acordes = pasos({"G", "D", "Em", "C"});
    a.bpm = 98.46;
    a.es_instrumental = true;
    const auto l = lineas(generar_guia_armonica("A", "T", a).letra_original);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "[00:00.00] A - T (Pista Instrumental)");
    EXPECT_EQ(l[1], "[00:03.50] [G] Key: E Major | Tempo: 98.5 BPM (4/4)");
    EXPECT_EQ(l[2], "[00:08.00] [G] Desarrollo Acustico (E Major)");
}

// Steps run every 2 s from 0 to 178 s, and lines come from every other step starting at 8 s, so 8,
// 12, …, 176 gives 43 lines after the two fixed ones. Each line names its chord and the next
// step's chord. F#m7 at 28 s opens Verso 1, and Intro and Outro become Introduccion and Cierre in
// Spanish.
TEST(GuiaArmonica, LineasDeAcordesConSuSeccion) {
    AnalisisAcustico a = respaldo();
    // 90 pasos como los de un análisis de 180 s y sus secciones.
    std::vector<std::string> nombres;
    for (int i = 0; i < 90; ++i) nombres.push_back(i % 2 ? "G" : "C");
    nombres[14] = "F#m7";
    a.acordes = pasos(nombres);
    a.secciones = plan_secciones(180.0);
    const GuiaArmonica g = generar_guia_armonica("A", "T", a);
    const auto o = lineas(g.letra_original);
    const auto e = lineas(g.letra_espanol);
    ASSERT_EQ(o.size(), 2u + 43u);  // pasos pares desde t = 8 s: 8, 12, …, 176
    ASSERT_EQ(e.size(), o.size());
    EXPECT_EQ(o[2], "[00:08.00] [C] Intro - Progresion C -> G");
    EXPECT_EQ(e[2], "[00:08.00] [C] Introduccion - Progresion C -> G");
    EXPECT_EQ(o[6], "[00:24.00] [C] Intro - Progresion C -> G");
    EXPECT_EQ(o[7], "[00:28.00] [F#m7] Verso 1 - Progresion F#m7 -> G");
    EXPECT_EQ(e[7], o[7]);
    EXPECT_EQ(o.back(), "[02:56.00] [C] Outro - Progresion C -> G");
    EXPECT_EQ(e.back(), "[02:56.00] [C] Cierre - Progresion C -> G");
    EXPECT_NE(std::string(g.letra_original).find("Solo / Puente - "), std::string::npos);
}

// Steps before the first section get the label Compas Armonico. The 62.0 s step has no line of its
// own and shows up as the next chord of the 61.5 s line, while the last step names itself as next.
// Times keep hundredths, so 130.25 s prints as 02:10.25.
TEST(GuiaArmonica, MarcasSeccionesAusentesYUltimoPaso) {
    AnalisisAcustico a = respaldo();
    a.acordes = {{61.5f, "Dm", {}}, {62.0f, "A7", {}}, {130.25f, "Bb", {}}};
    a.secciones = {{100.0f, "Chorus"}, {120.0f, "Bridge"}};
    const GuiaArmonica g = generar_guia_armonica("A", "T", a);
    const auto o = lineas(g.letra_original);
    const auto e = lineas(g.letra_espanol);
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[2], "[01:01.50] [Dm] Compas Armonico - Progresion Dm -> A7");
    EXPECT_EQ(o[3], "[02:10.25] [Bb] Bridge - Progresion Bb -> Bb");
    EXPECT_EQ(e[3], "[02:10.25] [Bb] Puente - Progresion Bb -> Bb");
}

// Empty or blank text counts as a generated guide, and so do texts holding the markers shown.
// "Clave:" counts in a three-line text but not as the fourth of twelve lines. "Cantando" alone
// does not count, while a thirteenth line "Cantando bajito" does. Timestamped lyrics never count.
TEST(GuiaArmonica, GuiaGenerada) {
    std::string doce;
    for (int i = 0; i < 12; ++i) doce += "Linea " + std::to_string(i) + (i == 3 ? " Clave: Do" : "") + "\n";
    const std::pair<std::string, bool> casos[] = {
        {"", true},
        {" \n\t \r\n", true},
        {"hola\nX-SAMPA\n" + doce, true},
        {"a\nb\nEscucha esto\nc\nd", true},
        {"a\r\nb\r\nClave: Sol", true},
        {doce, false},
        {doce + "Cantando bajito", true},
        {"Cantando", false},
        {"dijo /\"hola\"", true},
        {"Sincronia total", true},
        {"[00:01.00] Una letra de verdad\n[00:05.00] con dos lineas", false},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(es_guia_generada(texto), esperado) << texto;
}

// Guides from generar_guia_armonica are recognized in both languages, with and without chord
// steps. Lyrics, an empty text, a lone header line and an instrumental header followed by a line
// not in the guide's form are all rejected.
TEST(GuiaArmonica, GuiaPropia) {
    AnalisisAcustico a = respaldo();
    // Six steps, sections planned for 12 s and an instrumental track give the other header and
    // real chord lines.
    const AnalisisAcustico con_pasos = [] {
        AnalisisAcustico x = respaldo();
        x.acordes = pasos({"C", "G", "Am", "F", "C", "G"});
        x.secciones = plan_secciones(12.0);
        x.es_instrumental = true;
        return x;
    }();
    for (const AnalisisAcustico& x : {a, con_pasos}) {
        const GuiaArmonica g = generar_guia_armonica("Ana", "Mar", x);
        EXPECT_TRUE(es_guia_propia(g.letra_original)) << g.letra_original;
        EXPECT_TRUE(es_guia_propia(g.letra_espanol)) << g.letra_espanol;
        // Ninguna guía lleva las marcas de la prueba vieja: cuenta como letra.
        EXPECT_FALSE(es_guia_generada(g.letra_original));
    }
    for (const char* letra : {"[00:00.00] Hola (Guia Armonica y Acordes)", "Una letra\nde verdad",
                              "[00:12.00] Primera linea\n[00:15.00] segunda", "",
                              "[00:00.00] A - T (Pista Instrumental)\n[00:05.00] [C] no"})
        EXPECT_FALSE(es_guia_propia(letra)) << letra;
}

}  // namespace
}  // namespace ridazer::musica
