/*
 * Translates chord symbols between Latin (Do, Re) and English (C, D) note names, finds guitar
 * fingerings for a symbol, scores their roughness and draws a fingering as SVG. A symbol is first
 * turned into English by traducir_cifrado. candidatos_digitacion then looks in the fixed
 * multi-shape lists and then in the general table, and mejor_digitacion keeps the candidate that
 * evaluar_rugosidad scores highest. frecuencias_acorde has its own uppercase name table and falls
 * back to the same candidate search. Frets run from the lowest string at index 0 to the highest at
 * index 5.
 */
#include "musica/acordes.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "biblioteca/claves_texto.h"
#include "comun/texto_ascii.h"

namespace ridazer::musica {
namespace {

// ---------------------------------------------------------------- notación

struct NotaTabla {
    std::string_view latino;
    std::string_view ingles;
};

// El orden decide: el sostenido y el bemol de cada nota van antes que la natural.
constexpr std::array<NotaTabla, 21> NOTAS = {{
    {"Do#", "C#"}, {"Dob", "Cb"}, {"Do", "C"},    {"Re#", "D#"},  {"Reb", "Db"},  {"Re", "D"},  {"Mi#", "E#"},
    {"Mib", "Eb"}, {"Mi", "E"},   {"Fa#", "F#"},  {"Fab", "Fb"},  {"Fa", "F"},    {"Sol#", "G#"}, {"Solb", "Gb"},
    {"Sol", "G"},  {"La#", "A#"}, {"Lab", "Ab"},  {"La", "A"},    {"Si#", "B#"},  {"Sib", "Bb"}, {"Si", "B"},
}};

// Only uppercase English letters translate. Anything else returns an empty view, which
// traducir_nota takes as no match.
std::string_view latino_de_letra(char c) {
    switch (c) {
        case 'C': return "Do";
        case 'D': return "Re";
        case 'E': return "Mi";
        case 'F': return "Fa";
        case 'G': return "Sol";
        case 'A': return "La";
        case 'B': return "Si";
        default: return {};
    }
}

// Los bytes que ocupan los primeros `n` caracteres UTF-8 del texto.
std::size_t bytes_de_caracteres(std::string_view texto, std::size_t n) {
    // Steps over a lead byte plus its continuation bytes for each character, so "ñm" with n = 1
    // gives 2. It stops at the end of the text if there are fewer than n characters.
    std::size_t i = 0;
    while (n > 0 && i < texto.size()) {
        ++i;
        while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return i;
}

// ---------------------------------------------------------------- formas

constexpr std::uint8_t X = CUERDA_MUTEADA;

FormaAcorde forma(std::string_view simbolo, std::string_view nombre, std::array<std::uint8_t, 6> trastes,
                  std::uint8_t cejilla) {
    // cejilla is the barre fret, or 0 for none. Muted strings use X, and muteada treats any fret
    // value of 128 or more as muted.
    return FormaAcorde{std::string(simbolo), std::string(nombre), trastes, cejilla};
}

// Las once listas fijas: el nombre inglés exacto y sus formas en orden.
struct ListaFija {
    std::string_view nombre;
    std::vector<FormaAcorde> formas;
};

// Built once, on the first call. candidatos_digitacion matches nombre exactly against the English
// symbol, and mejor_digitacion keeps the first shape on equal scores, so each list's order is the
// tie-break.
const std::vector<ListaFija>& listas_fijas() {
    static const std::vector<ListaFija> listas = {
        {"Am",
         {forma("Am", "Lam", {X, 0, 2, 2, 1, 0}, 0), forma("Am7", "Lam7", {X, 0, 2, 0, 1, 0}, 0),
          forma("Am (Cej. 5)", "Lam (Cej. 5)", {5, 7, 7, 5, 5, 5}, 5)}},
        {"Bm", {forma("Bm", "Sim", {X, 2, 4, 4, 3, 2}, 2), forma("Bm7", "Sim7", {X, 2, 0, 2, 0, 2}, 0)}},
        {"Dm", {forma("Dm", "Rem", {X, X, 0, 2, 3, 1}, 0), forma("Dm (Cej. 5)", "Rem (Cej. 5)", {X, 5, 7, 7, 6, 5}, 5)}},
        {"Em",
         {forma("Em", "Mim", {0, 2, 2, 0, 0, 0}, 0), forma("Em7", "Mim7", {0, 2, 2, 0, 3, 0}, 0),
          forma("Em (Cej. 7)", "Mim (Cej. 7)", {X, 7, 9, 9, 8, 7}, 7)}},
        {"A", {forma("A", "La", {X, 0, 2, 2, 2, 0}, 0), forma("A (Cej. 5)", "La (Cej. 5)", {5, 7, 7, 6, 5, 5}, 5)}},
        {"B", {forma("B", "Si", {X, 2, 4, 4, 4, 2}, 2), forma("B (Cej. 7)", "Si (Cej. 7)", {7, 9, 9, 8, 7, 7}, 7)}},
        {"C",
         {forma("C", "Do", {X, 3, 2, 0, 1, 0}, 0), forma("C/G", "Do/Sol", {3, 3, 2, 0, 1, 0}, 0),
          forma("C (Cej. 3)", "Do (Cej. 3)", {X, 3, 5, 5, 5, 3}, 3),
          forma("C (Cej. 8)", "Do (Cej. 8)", {8, 10, 10, 9, 8, 8}, 8)}},
        {"D",
         {forma("D", "Re", {X, X, 0, 2, 3, 2}, 0), forma("D/F#", "Re/Fa#", {2, 0, 0, 2, 3, 2}, 0),
          forma("D (Cej. 5)", "Re (Cej. 5)", {X, 5, 7, 7, 7, 5}, 5)}},
        {"E", {forma("E", "Mi", {0, 2, 2, 1, 0, 0}, 0), forma("E (Cej. 7)", "Mi (Cej. 7)", {X, 7, 9, 9, 9, 7}, 7)}},
        {"F",
         {forma("F", "Fa", {1, 3, 3, 2, 1, 1}, 1), forma("F (Fácil)", "Fa (Fácil)", {X, X, 3, 2, 1, 1}, 0),
          forma("F/C", "Fa/Do", {X, 3, 3, 2, 1, 1}, 1)}},
        {"G",
         {forma("G", "Sol", {3, 2, 0, 0, 0, 3}, 0), forma("G (Folk)", "Sol (Folk)", {3, 2, 0, 0, 3, 3}, 0),
          forma("G/B", "Sol/Si", {X, 2, 0, 0, 0, 3}, 0),
          forma("G (Cej. 3)", "Sol (Cej. 3)", {3, 5, 5, 4, 3, 3}, 3)}},
    };
    return listas;
}

// Caches construir_tabla_formas so the table is built only once.
const std::vector<FormaAcorde>& tabla_formas() {
    static const std::vector<FormaAcorde> tabla = construir_tabla_formas();
    return tabla;
}

// Semitonos de cada cuerda al aire respecto del La4: Mi2, La2, Re3, Sol3, Si3, Mi4.
constexpr std::array<int, 6> DESPLAZAMIENTO_CUERDA = {-29, -24, -19, -14, -10, -5};

// For example, redondear(3.14159, 100) = 3.14.
double redondear(double v, double escala) { return std::round(v * escala) / escala; }

// Bands on the unrounded 0–100 score: 92 is Perfecta, 70 is Tensión Moderada, and anything under
// 45 is Rugosidad Crítica.
std::string_view etiqueta_de(double puntuacion) {
    if (puntuacion >= 90.0) return "Consonancia Perfecta / Pura";
    if (puntuacion >= 80.0) return "Consonancia Dulce / Armónica";
    if (puntuacion >= 65.0) return "Tensión Moderada";
    if (puntuacion >= 45.0) return "Tensión Marcada / Disonancia";
    return "Rugosidad Crítica";
}

// ---------------------------------------------------------------- diagrama

bool muteada(std::uint8_t t) { return t >= 128; }

// Traste desde el que se dibujan las cuatro filas, y si hace falta el rótulo
// "Fr.": la forma tal como viene cuando cabe; si no, su traste pisado más bajo.
struct Encuadre {
    int base = 1;          // traste de la fila 0
    bool rotulo = false;   // línea fina y "Fr." + base en lugar de la cejuela
};

// The frame starts at the barre fret, or at 1, and is kept if every fretted note lies within its
// four rows; open and muted strings are ignored. C (Cej. 8) stays at 8 with the label. E7#9 has no
// barre and notes up to 8, so the frame moves to its lowest note, 6, with the label. With no
// fretted note at all, minimo stays empty and the starting frame is kept.
Encuadre encuadre_de(const FormaAcorde& f) {
    const int primero = f.cejilla > 0 ? f.cejilla : 1;
    std::optional<int> minimo;
    bool cabe = true;
    for (std::uint8_t t : f.trastes) {
        if (muteada(t) || t == 0) continue;
        minimo = std::min(minimo.value_or(t), static_cast<int>(t));
        if (t < primero || t > primero + 3) cabe = false;
    }
    if (cabe || !minimo) return {primero, f.cejilla > 0};
    return {*minimo, true};
}

}  // namespace

// ---------------------------------------------------------------- notación

std::string traducir_nota(std::string_view texto, bool a_latino) {
    // Toward Latin, the two-letter English entries (sharps and flats) are tried first, so "Bbmaj7"
    // becomes "Sibmaj7" rather than "Si" plus "bmaj7". Otherwise only the first letter is
    // replaced, and text that matches neither is returned unchanged.
    if (a_latino) {
        if (texto.size() >= 2) {
            for (const auto& n : NOTAS) {
                if (n.ingles.size() == 2 && texto.substr(0, 2) == n.ingles)
                    return std::string(n.latino) + std::string(texto.substr(2));
            }
        }
        if (texto.empty()) return {};
        const std::string_view latino = latino_de_letra(texto[0]);
        if (!latino.empty()) return std::string(latino) + std::string(texto.substr(1));
        return std::string(texto);
    }
    // Toward English, the comparison runs on a lowercased copy, and NOTAS order tries "la#" and
    // "lab" before "la". So "Lam7" gives "Am7" and "Sol#m" gives "G#m". The suffix is cut from the
    // original text by character count, so it keeps its case.
    const std::string minus = biblioteca::minusculas(texto);
    for (const auto& n : NOTAS) {
        const std::string latino = comun::minusculas_ascii(n.latino);
        if (std::string_view(minus).substr(0, latino.size()) == latino)
            return std::string(n.ingles) + std::string(texto.substr(bytes_de_caracteres(texto, n.latino.size())));
    }
    return std::string(texto);
}

std::string traducir_cifrado(std::string_view cifrado, bool a_latino) {
    // Splits at the first slash only and translates both halves, so "D/F#" becomes "Re/Fa#". An
    // empty trimmed symbol gives an empty string.
    const std::string_view t = biblioteca::recortar(cifrado);
    if (t.empty()) return {};
    const std::size_t barra = t.find('/');
    if (barra == std::string_view::npos) return traducir_nota(t, a_latino);
    return traducir_nota(t.substr(0, barra), a_latino) + "/" + traducir_nota(t.substr(barra + 1), a_latino);
}

// ---------------------------------------------------------------- formas

std::vector<FormaAcorde> construir_tabla_formas() {
    // Holds one shape per symbol. It is consulted only after the fixed lists, so for symbols such
    // as Am the list entries take precedence.
    return {
        forma("C", "Do", {X, 3, 2, 0, 1, 0}, 0),
        forma("D", "Re", {X, X, 0, 2, 3, 2}, 0),
        forma("Dm", "Rem", {X, X, 0, 2, 3, 1}, 0),
        forma("E", "Mi", {0, 2, 2, 1, 0, 0}, 0),
        forma("Em", "Mim", {0, 2, 2, 0, 0, 0}, 0),
        forma("F", "Fa", {1, 3, 3, 2, 1, 1}, 1),
        forma("G", "Sol", {3, 2, 0, 0, 0, 3}, 0),
        forma("A", "La", {X, 0, 2, 2, 2, 0}, 0),
        forma("Am", "Lam", {X, 0, 2, 2, 1, 0}, 0),
        forma("B", "Si", {X, 2, 4, 4, 4, 2}, 2),
        forma("Bm", "Sim", {X, 2, 4, 4, 3, 2}, 2),
        forma("Bb", "Sib", {X, 1, 3, 3, 3, 1}, 1),
        forma("F#m", "Fa#m", {2, 4, 4, 2, 2, 2}, 2),
        forma("C7", "Do7", {X, 3, 2, 3, 1, 0}, 0),
        forma("D7", "Re7", {X, X, 0, 2, 1, 2}, 0),
        forma("E7", "Mi7", {0, 2, 0, 1, 0, 0}, 0),
        forma("F7", "Fa7", {1, 3, 1, 2, 1, 1}, 1),
        forma("G7", "Sol7", {3, 2, 0, 0, 0, 1}, 0),
        forma("A7", "La7", {X, 0, 2, 0, 2, 0}, 0),
        forma("B7", "Si7", {X, 2, 1, 2, 0, 2}, 0),
        forma("Bb7", "Sib7", {X, 1, 3, 1, 3, 1}, 1),
        forma("Cm7", "Dom7", {X, 3, 5, 3, 4, 3}, 3),
        forma("Dm7", "Rem7", {X, X, 0, 2, 1, 1}, 0),
        forma("Em7", "Mim7", {0, 2, 2, 0, 3, 0}, 0),
        forma("Fm7", "Fam7", {1, 3, 1, 1, 1, 1}, 1),
        forma("Gm7", "Solm7", {3, 5, 3, 3, 3, 3}, 3),
        forma("Am7", "Lam7", {X, 0, 2, 0, 1, 0}, 0),
        forma("Bm7", "Sim7", {X, 2, 4, 2, 3, 2}, 2),
        forma("Cmaj7", "Domaj7", {X, 3, 2, 0, 0, 0}, 0),
        forma("Dmaj7", "Remaj7", {X, X, 0, 2, 2, 2}, 0),
        forma("Emaj7", "Mimaj7", {0, 2, 1, 1, 0, 0}, 0),
        forma("Fmaj7", "Famaj7", {X, X, 3, 2, 1, 0}, 0),
        forma("Gmaj7", "Solmaj7", {3, 2, 0, 0, 0, 2}, 0),
        forma("Amaj7", "Lamaj7", {X, 0, 2, 1, 2, 0}, 0),
        forma("Bmaj7", "Simaj7", {X, 2, 4, 3, 4, 2}, 2),
        forma("Bbmaj7", "Sibmaj7", {X, 1, 3, 2, 3, 1}, 1),
        forma("C9", "Do9", {X, 3, 2, 3, 3, 3}, 0),
        forma("D9", "Re9", {X, 5, 4, 5, 5, 5}, 5),
        forma("E9", "Mi9", {0, 2, 0, 1, 0, 2}, 0),
        forma("A9", "La9", {X, 0, 2, 4, 2, 3}, 0),
        forma("E7#9", "Mi7#9 (Tolmedo)", {0, 7, 6, 7, 8, X}, 0),
        forma("G13", "Sol13", {3, X, 3, 4, 5, X}, 0),
        forma("A13", "La13", {5, X, 5, 6, 7, X}, 0),
        forma("Cdim7", "Dodim7", {X, 3, 4, 2, 4, X}, 0),
        forma("Ddim7", "Redim7", {X, X, 0, 1, 0, 1}, 0),
        forma("Edim7", "Midim7", {0, 1, 2, 0, 2, 0}, 0),
        forma("F#dim7", "Fa#dim7", {2, X, 1, 2, 1, X}, 0),
        forma("Bm7b5", "Sim7b5", {X, 2, 3, 2, 3, X}, 0),
        forma("Em7b5", "Mim7b5", {0, 1, 2, 0, 3, 0}, 0),
        forma("Am7b5", "Lam7b5", {X, 0, 1, 2, 1, X}, 0),
        forma("Csus4", "Dosus4", {X, 3, 3, 0, 1, 1}, 0),
        forma("Dsus4", "Resus4", {X, X, 0, 2, 3, 3}, 0),
        forma("Esus4", "Misus4", {0, 2, 2, 2, 0, 0}, 0),
        forma("Gsus4", "Solsus4", {3, 3, 0, 0, 1, 3}, 0),
        forma("Asus4", "Lasus4", {X, 0, 2, 2, 3, 0}, 0),
        forma("Dsus2", "Resus2", {X, X, 0, 2, 3, 0}, 0),
        forma("Asus2", "Lasus2", {X, 0, 2, 2, 0, 0}, 0),
        forma("Cadd9", "Doadd9", {X, 3, 2, 0, 3, 3}, 0),
    };
}

// Lookups use the exact English symbol, so case matters after translation. The result is never
// empty: an unknown symbol yields one shape with every string muted, named by translating it back
// to Latin, which frecuencias_acorde treats as not found.
std::vector<FormaAcorde> candidatos_digitacion(std::string_view cifrado) {
    const std::string ingles = traducir_cifrado(cifrado, false);
    for (const auto& lista : listas_fijas())
        if (lista.nombre == ingles) return lista.formas;
    for (const auto& f : tabla_formas())
        if (f.simbolo == ingles) return {f};
    return {FormaAcorde{ingles, traducir_cifrado(ingles, true),
                        {X, X, X, X, X, X}, 0}};
}

namespace {

// Las formas abiertas con que suena un acorde pedido por su nombre.
struct FormaSonora {
    std::array<std::uint8_t, 6> trastes;
    std::array<std::string_view, 3> nombres;  // vacío: sin más nombres
};

// Requests are uppercased before matching, so "Em" and "EM" reach the same shape. The Latin and
// English names of a shape share one entry.
constexpr std::array<FormaSonora, 26> FORMAS_SONORAS{{
    {{X, 0, 2, 2, 2, 0}, {"A", "LA"}},
    {{X, 2, 4, 4, 4, 2}, {"B", "SI"}},
    {{X, 3, 2, 0, 1, 0}, {"C", "DO"}},
    {{X, X, 0, 2, 3, 2}, {"D", "RE"}},
    {{0, 2, 2, 1, 0, 0}, {"E", "MI"}},
    {{1, 3, 3, 2, 1, 1}, {"F", "FA"}},
    {{3, 2, 0, 0, 0, 3}, {"G", "SOL"}},
    {{X, X, 0, 2, 3, 1}, {"DM", "REM"}},
    {{0, 2, 2, 0, 0, 0}, {"EM", "MIM"}},
    {{1, 3, 3, 1, 1, 1}, {"FM", "FAM"}},
    {{X, 0, 2, 2, 1, 0}, {"AM", "LAM"}},
    {{X, 2, 4, 4, 3, 2}, {"BM", "SIM"}},
    {{X, 3, 2, 3, 1, 0}, {"C7", "DO7"}},
    {{X, X, 0, 2, 1, 2}, {"D7", "RE7"}},
    {{0, 2, 0, 1, 0, 0}, {"E7", "MI7"}},
    {{3, 2, 0, 0, 0, 1}, {"G7", "SOL7"}},
    {{X, 0, 2, 0, 2, 0}, {"A7", "LA7"}},
    {{X, 2, 1, 2, 0, 2}, {"B7", "SI7"}},
    {{X, 3, 2, 3, 3, 3}, {"C9", "DO9"}},
    {{X, 5, 4, 5, 5, 5}, {"D9", "RE9"}},
    {{0, 2, 0, 1, 0, 2}, {"E9", "MI9"}},
    {{X, 3, 2, 0, 0, 0}, {"CMAJ7", "DO7M"}},
    {{0, 7, 6, 7, 8, X}, {"E7#9", "MI7#9"}},
    // La novena bemol: Fa en la segunda cuerda (traste 6), no el Sol de la aumentada.
    {{0, 7, 6, 7, 6, X}, {"E7B9"}},
    {{3, X, 3, 4, 5, X}, {"G13", "SOL13"}},
    {{5, X, 5, 6, 7, X}, {"A13", "LA13"}},
}};

}  // namespace

std::optional<std::vector<double>> frecuencias_acorde(std::string_view nombre) {
    // The name is trimmed and uppercased before matching. The fallback passes the original name to
    // candidatos_digitacion, and an all-muted first candidate, which is what an unknown symbol
    // produces, counts as no chord.
    const std::string clave = biblioteca::mayusculas(biblioteca::recortar(nombre));
    std::optional<std::array<std::uint8_t, 6>> trastes;
    // Los huecos de la lista de nombres están vacíos: un nombre vacío no es ninguno.
    for (const FormaSonora& f : FORMAS_SONORAS) {
        if (!clave.empty() && std::find(f.nombres.begin(), f.nombres.end(), clave) != f.nombres.end()) {
            trastes = f.trastes;
            break;
        }
    }
    if (!trastes) {
        const std::vector<FormaAcorde> candidatas = candidatos_digitacion(nombre);
        if (candidatas.empty() || std::all_of(candidatas.front().trastes.begin(), candidatas.front().trastes.end(), muteada))
            return std::nullopt;
        trastes = candidatas.front().trastes;
    }
    // Keeps one slot per string, with 0.0 for muted strings. Each fret raises the open tuning from
    // CUERDAS_AL_AIRE_HZ by one semitone, so fret 12 doubles the open frequency. No reference
    // pitch parameter is involved here.
    std::vector<double> frecuencias(6, 0.0);
    for (std::size_t i = 0; i < 6; ++i)
        if (!muteada((*trastes)[i]))
            frecuencias[i] = CUERDAS_AL_AIRE_HZ[i] * std::exp2(static_cast<double>((*trastes)[i]) / 12.0);
    return frecuencias;
}

// String pitches come from a4_hz and DESPLAZAMIENTO_CUERDA: at 440 Hz, the open low string is 440
// · 2^(−29/12) ≈ 82.4 Hz. Fewer than two sounding strings return the monophonic label with default
// numbers.
ConsonanciaDigitacion evaluar_rugosidad(const FormaAcorde& forma, double a4_hz) {
    ConsonanciaDigitacion c;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::uint8_t t = forma.trastes[i];
        if (muteada(t)) continue;
        c.frecuencias.push_back(a4_hz * std::pow(2.0, (static_cast<double>(t) + DESPLAZAMIENTO_CUERDA[i]) / 12.0));
    }
    if (c.frecuencias.size() < 2) {
        c.etiqueta = "Pura (Monofónica)";
        return c;
    }
    struct Parcial {
        double f;
        double a;
    };
    std::vector<Parcial> parciales;
    parciales.reserve(c.frecuencias.size() * 6);
    for (double f : c.frecuencias) {
        // Each note whose fundamental lies strictly between 15 Hz and 12 kHz adds six harmonics,
        // with amplitude 1/k^0.85.
        if (!(f > 15.0 && f < 12000.0)) continue;
        for (int k = 1; k <= 6; ++k) parciales.push_back({k * f, 1.0 / std::pow(static_cast<double>(k), 0.85)});
    }
    double r = 0.0;
    // Every pair in the pooled list is compared, so harmonics of the same note also interact with
    // each other.
    for (std::size_t i = 0; i < parciales.size(); ++i) {
        for (std::size_t j = i + 1; j < parciales.size(); ++j) {
            const double delta = std::fabs(parciales[i].f - parciales[j].f);
            // Coinciding partials, such as the shared harmonics of an octave, add no roughness.
            if (delta < 0.0001) continue;
            const double fm = (parciales[i].f + parciales[j].f) / 2.0;
            // The bandwidth grows with the pair's mean frequency and sets the distance scale. Near
            // 440 Hz, banda ≈ 113.5, so partials 10 Hz apart give x ≈ 0.35 and d ≈ 0.16. Wide
            // separations send both exponentials toward 0.
            const double banda = 25.0 + 75.0 * std::pow(1.0 + 1.4e-6 * fm * fm, 0.69);
            const double x = delta / (0.25 * banda);
            const double d = std::exp(-3.5 * x) - std::exp(-5.75 * x);
            if (d > 0.0) r += parciales[i].a * parciales[j].a * d * 4.25;
        }
    }
    // Score = 100 / (4.5 r + 1), clamped to 5–100: r = 0 gives 100, and r = 0.2 gives about 52.6,
    // labelled Tensión Marcada. Rugosidad is kept to three decimals, rugosidad_centesimas to two,
    // and the score to one.
    const double puntuacion = std::clamp(100.0 / (4.5 * r + 1.0), 5.0, 100.0);
    c.etiqueta = std::string(etiqueta_de(puntuacion));
    c.rugosidad = redondear(r, 1000.0);
    c.puntuacion = redondear(puntuacion, 10.0);
    c.rugosidad_centesimas = redondear(r, 100.0);
    return c;
}

DigitacionElegida mejor_digitacion(std::string_view cifrado, double a4_hz) {
    std::vector<FormaAcorde> candidatas = candidatos_digitacion(cifrado);
    // candidatos_digitacion never returns an empty list, so front() is valid. A later candidate
    // replaces the best only on a strictly higher score, so ties keep the earlier shape.
    DigitacionElegida mejor{candidatas.front(), evaluar_rugosidad(candidatas.front(), a4_hz)};
    for (std::size_t i = 1; i < candidatas.size(); ++i) {
        ConsonanciaDigitacion c = evaluar_rugosidad(candidatas[i], a4_hz);
        if (c.puntuacion > mejor.consonancia.puntuacion) mejor = {std::move(candidatas[i]), std::move(c)};
    }
    return mejor;
}

// ---------------------------------------------------------------- diagrama

std::string dibujar_diagrama_acorde(const FormaAcorde& f) {
    std::string svg;
    svg.reserve(2048);
    auto linea = [&](std::string_view elemento) {
        svg += elemento;
        svg += '\n';
    };
    linea("<svg viewBox='0 0 110 135' xmlns='http://www.w3.org/2000/svg' "
          "style='background:#0F121C;border-radius:6px;font-family:JetBrains Mono,monospace'>");
    // The symbol and name are XML-escaped before they go into the markup.
    linea(fmt::format("<text x='55' y='15' fill='#FFFFFF' font-size='11' font-weight='800' text-anchor='middle'>{}</text>",
                      comun::escapar_xml(f.simbolo)));
    linea(fmt::format("<text x='55' y='27' fill='#38BDF8' font-size='8.5' text-anchor='middle'>{}</text>",
                      comun::escapar_xml(f.nombre)));
    // Without the label, the thick line at y = 40 is the nut. With the label, a thin line plus
    // "Fr." and the base fret mark a frame further up the neck.
    const Encuadre encuadre = encuadre_de(f);
    if (!encuadre.rotulo) {
        linea("<line x1='20' y1='40' x2='90' y2='40' stroke='#E2E8F0' stroke-width='3' stroke-linecap='round'/>");
    } else {
        linea("<line x1='20' y1='40' x2='90' y2='40' stroke='#475569' stroke-width='1.5'/>");
        linea(fmt::format("<text x='4' y='52' fill='#F59E0B' font-size='9' font-weight='700'>Fr.{}</text>",
                          encuadre.base));
    }
    for (int j = 1; j <= 4; ++j) {
        // Fret lines sit at y = 58, 76, 94 and 112, 18 units apart.
        const int y = 40 + 18 * j;
        linea(fmt::format("<line x1='20' y1='{0}' x2='90' y2='{0}' stroke='#334155' stroke-width='1'/>", y));
    }
    for (int i = 0; i < 6; ++i) {
        // Strings sit 14 units apart, from x = 20 to 90. The three lowest, indices 0 to 2, are
        // drawn thicker.
        const int x = 20 + 14 * i;
        const std::uint8_t t = f.trastes[static_cast<std::size_t>(i)];
        linea(fmt::format("<line x1='{0}' y1='40' x2='{0}' y2='112' stroke='#64748B' stroke-width='{1}'/>", x,
                          i < 3 ? "1.5" : "1"));
        if (muteada(t)) {
            linea(fmt::format(
                "<text x='{}' y='36' fill='#EF4444' font-size='9' font-weight='800' text-anchor='middle'>\u2715</text>",
                x));
        } else if (t == 0) {
            linea(fmt::format("<circle cx='{}' cy='34' r='3.2' fill='none' stroke='#22C55E' stroke-width='1.2'/>", x));
        } else {
            // Dots sit midway between fret lines, at 49 + 18 × fila: fret 3 with base 1 is row 2,
            // at y = 85. Notes more than three frets above the base fall outside the rows and are
            // not drawn.
            const int fila = static_cast<int>(t) - encuadre.base;
            if (fila >= 0 && fila <= 3)
                linea(fmt::format("<circle cx='{}' cy='{}' r='5' fill='#FF2A5F' stroke='#FFFFFF' stroke-width='1'/>",
                                  x, 49 + 18 * fila));
        }
    }
    svg += "</svg>";
    return svg;
}

}  // namespace ridazer::musica
