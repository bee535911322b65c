/*
 * Normalizes names by lowercasing, folding accented vowels and ñ, and keeping only letters, digits
 * and spaces, then scores a query against each candidate by equality, substring containment or
 * Jaro-Winkler similarity over code points. coincidir_nombre_difuso normalizes the query once and
 * each candidate in turn, tries the candidate with its station prefixes removed as a second form,
 * and keeps the highest score if it reaches UMBRAL_COINCIDENCIA.
 */
#include "locucion/coincidencia_difusa.h"

#include <algorithm>
#include <vector>

#include "biblioteca/claves_texto.h"

namespace ridazer::locucion {

namespace {

// Las letras que se pliegan, ya en minúscula: á à ä é è ë í ì ï ó ò ö ú ù ü ñ.
char plegar(char32_t c) {
    // Receives a code point already lowercased by minusculas; 0 means the byte pair is kept
    // unchanged.
    switch (c) {
        case U'\u00E1': case U'\u00E0': case U'\u00E4': return 'a';
        case U'\u00E9': case U'\u00E8': case U'\u00EB': return 'e';
        case U'\u00ED': case U'\u00EC': case U'\u00EF': return 'i';
        case U'\u00F3': case U'\u00F2': case U'\u00F6': return 'o';
        case U'\u00FA': case U'\u00F9': case U'\u00FC': return 'u';
        case U'\u00F1': return 'n';
        default: return 0;
    }
}

bool contiene(std::string_view a, std::string_view b) { return a.find(b) != std::string_view::npos; }

// El nombre sin sus prefijos de emisora, cada uno tantas veces como se repita.
std::string_view sin_prefijos(std::string_view n) {
    // Prefixes are tried in list order, so "the radio x" loses only "the " and stays "radio x",
    // because "radio " was checked before "the " was removed.
    for (std::string_view prefijo : {"radio ", "fm ", "am ", "the "}) {
        while (n.starts_with(prefijo)) n.remove_prefix(prefijo.size());
    }
    return biblioteca::recortar(n);
}

}  // namespace

std::string normalizar_sin_acentos(std::string_view texto) {
    const std::string minus = biblioteca::minusculas(texto);
    std::string plegado;
    plegado.reserve(minus.size());
    for (std::size_t i = 0; i < minus.size(); ++i) {
        // Todas las letras plegables son de dos bytes (U+00C0..U+00FF).
        if (static_cast<unsigned char>(minus[i]) == 0xC3 && i + 1 < minus.size()) {
            const char32_t c = 0xC0 + (static_cast<unsigned char>(minus[i + 1]) & 0x3F);
            if (const char p = plegar(c)) {
                plegado += p;
                ++i;
                continue;
            }
        }
        plegado += minus[i];
    }
    return biblioteca::filtrar_alfanumericos(plegado);
}

double similitud_jaro_winkler(std::string_view texto_a, std::string_view texto_b) {
    if (texto_a == texto_b) return 1.0;
    const std::u32string a = biblioteca::puntos_codigo(texto_a);
    const std::u32string b = biblioteca::puntos_codigo(texto_b);
    const std::size_t la = a.size();
    const std::size_t lb = b.size();
    if (la == 0 || lb == 0) return 0.0;

    // Matches are searched within max(la, lb)/2 − 1 positions, floored at 0: lengths 5 and 7 give
    // a window of 2.
    const std::size_t mitad = std::max(la, lb) / 2;
    const std::size_t ventana = mitad == 0 ? 0 : mitad - 1;
    std::vector<char> marcado_a(la, 0);
    std::vector<char> marcado_b(lb, 0);
    std::size_t m = 0;
    for (std::size_t i = 0; i < la; ++i) {
        const std::size_t desde = i > ventana ? i - ventana : 0;
        const std::size_t hasta = std::min(lb - 1, i + ventana);
        for (std::size_t k = desde; k <= hasta; ++k) {
            if (marcado_b[k] || b[k] != a[i]) continue;
            marcado_a[i] = 1;
            marcado_b[k] = 1;
            ++m;
            break;
        }
    }
    if (m == 0) return 0.0;

    std::size_t distintos = 0;
    for (std::size_t i = 0, k = 0; i < la; ++i) {
        if (!marcado_a[i]) continue;
        while (!marcado_b[k]) ++k;
        if (a[i] != b[k]) ++distintos;
        ++k;
    }
    const auto md = static_cast<double>(m);
    // Mismatched pairs are halved with integer division, so 3 out-of-order matches count as 1.
    const auto t = static_cast<double>(distintos / 2);
    const double jaro = ((md - t) / md + (md / static_cast<double>(la) + md / static_cast<double>(lb))) / 3.0;

    std::size_t prefijo = 0;
    while (prefijo < std::min({la, lb, std::size_t{4}}) && a[prefijo] == b[prefijo]) ++prefijo;
    const double p = 0.1 * static_cast<double>(prefijo);
    return jaro + (1.0 - jaro) * p;
}

std::optional<std::string> coincidir_nombre_difuso(std::string_view consulta, std::span<const std::string> candidatos) {
    const std::string q = normalizar_sin_acentos(consulta);
    const std::string* mejor = nullptr;
    double mejor_puntuacion = 0.0;
    for (const std::string& c : candidatos) {
        const std::string n = normalizar_sin_acentos(c);
        // An exact normalized match returns at once, whatever the scores seen so far.
        if (n == q) return c;
        double puntuacion;
        const std::string_view s = sin_prefijos(n);
        if (contiene(q, n) || contiene(n, q)) {
            puntuacion = 0.92;
        } else if (contiene(q, s) || contiene(s, q)) {
            puntuacion = 0.88;
        } else {
            puntuacion = std::max(similitud_jaro_winkler(q, n), similitud_jaro_winkler(q, s));
        }
        // Only a strictly greater score replaces the current best, so on equal scores the earlier
        // candidate stays.
        if (puntuacion > mejor_puntuacion) {
            mejor = &c;
            mejor_puntuacion = puntuacion;
        }
    }
    if (mejor && mejor_puntuacion >= UMBRAL_COINCIDENCIA) return *mejor;
    return std::nullopt;
}

}  // namespace ridazer::locucion
