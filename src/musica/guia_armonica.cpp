/*
 * Generates the harmonic guide shown as the lyrics of a track without real lyrics, and recognizes
 * guides among stored lyrics. generar_guia_armonica builds two parallel LRC texts, one with
 * English labels and one with Spanish labels. Both start with a title line at 00:00.00 and a
 * key/tempo line at 00:03.50, then add one line per chord step taken from the analysis, or a
 * single fallback line. es_guia_propia recognizes exactly those first two lines, while
 * es_guia_generada uses looser markers found in generated texts. Both walk the text with
 * por_lineas.
 */
#include "musica/guia_armonica.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "biblioteca/claves_texto.h"
#include "comun/texto_utf8.h"
#include "musica/titulo_pista.h"

namespace ridazer::musica {

namespace {

// Unknown section names are returned unchanged, so the Spanish text shows the original label.
std::string_view etiqueta_espanola(std::string_view seccion) {
    for (const auto& [nombre, espanol] : ETIQUETAS_SECCION)
        if (nombre == seccion) return espanol;
    return seccion;
}

// Conversión a entero sin signo que satura: lo negativo y lo no numérico a 0.
unsigned sin_signo(double v) {
    // The negated comparison also catches NaN, which compares false with everything, so NaN maps
    // to 0.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<unsigned>::max())) return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(v);
}

// Example: t = 65.5 gives "[01:05.50]"; a negative time gives "[00:00.00]". Hundredths are
// truncated, not rounded.
std::string marca_tiempo(float t) {
    const double s = t;
    return fmt::format("[{:02}:{:02}.{:02}]", sin_signo(std::floor(s / 60.0)), sin_signo(std::floor(std::fmod(s, 60.0))),
                       sin_signo(std::floor(std::fmod(s, 1.0) * 100.0)));
}

// Las líneas de un texto partido en "\n" (un "\r" ante el salto es del salto).
template <class F>
void por_lineas(std::string_view texto, F&& f) {
    std::size_t inicio = 0;
    while (inicio <= texto.size()) {
        const std::size_t fin = texto.find('\n', inicio);
        std::string_view linea = texto.substr(inicio, fin == std::string_view::npos ? std::string_view::npos : fin - inicio);
        // A "\r" is dropped only before an actual "\n"; a final line keeps a trailing "\r".
        if (fin != std::string_view::npos && linea.ends_with('\r')) linea.remove_suffix(1);
        // The callback returns false to stop early; the last segment, even an empty one after a
        // trailing newline, is still visited.
        if (!f(linea) || fin == std::string_view::npos) return;
        inicio = fin + 1;
    }
}

}  // namespace

GuiaArmonica generar_guia_armonica(std::string_view interprete, std::string_view titulo, const AnalisisAcustico& a) {
    // With no chords, "Am" stands in for the first chord on the key line and on the fallback line.
    const std::string_view etiqueta = a.es_instrumental ? "Pista Instrumental" : "Guia Armonica y Acordes";
    const std::string primero = a.acordes.empty() ? std::string("Am") : a.acordes.front().c;
    GuiaArmonica g;
    const std::string linea_titulo = fmt::format("[00:00.00] {} - {} ({})", biblioteca::recortar(interprete),
                                                 limpiar_titulo_pista(titulo), etiqueta);
    g.letra_original = linea_titulo;
    g.letra_espanol = linea_titulo;
    g.letra_original += fmt::format("\n[00:03.50] [{}] Key: {} | Tempo: {:.1f} BPM ({})", primero, a.tonalidad, a.bpm,
                                    a.compas);
    g.letra_espanol += fmt::format("\n[00:03.50] [{}] Tonalidad: {} | Pulso: {:.1f} BPM ({})", primero, a.tonalidad,
                                   a.bpm, a.compas);
    bool hay_acordes = false;
    // Only even-indexed steps get a line; the following odd step appears as the "->" target.
    // Example: chords C, G, Am give "C -> G" and then "Am -> Am".
    for (std::size_t i = 0; i < a.acordes.size(); i += 2) {
        const AcordePaso& paso = a.acordes[i];
        // Steps before 6 s are skipped, keeping them after the 00:03.50 line; the negated test
        // also skips a NaN time.
        if (!(paso.t >= 6.0f)) continue;
        std::string_view seccion = SECCION_SIN_NOMBRE;
        // The label is the last section in list order whose start is not after the chord, so an
        // unsorted section list can give a later label.
        for (const SeccionPaso& s : a.secciones)
            if (s.t <= paso.t) seccion = s.s;
        const std::string& siguiente = i + 1 < a.acordes.size() ? a.acordes[i + 1].c : paso.c;
        const std::string marca = marca_tiempo(paso.t);
        g.letra_original += fmt::format("\n{} [{}] {} - Progresion {} -> {}", marca, paso.c, seccion, paso.c, siguiente);
        g.letra_espanol += fmt::format("\n{} [{}] {} - Progresion {} -> {}", marca, paso.c, etiqueta_espanola(seccion),
                                       paso.c, siguiente);
        hay_acordes = true;
    }
    // The fallback line keeps both texts past the header when no step at or after 6 s had a line.
    if (!hay_acordes) {
        const std::string respaldo = fmt::format("\n[00:08.00] [{}] Desarrollo Acustico ({})", primero, a.tonalidad);
        g.letra_original += respaldo;
        g.letra_espanol += respaldo;
    }
    return g;
}

bool es_guia_generada(std::string_view letra) {
    const std::string_view t = biblioteca::recortar(letra);
    // Empty or whitespace-only lyrics count as generated, so they can be replaced.
    if (t.empty()) return true;
    std::size_t llenas = 0;
    por_lineas(t, [&](std::string_view linea) {
        if (!comun::en_blanco(linea)) ++llenas;
        return true;
    });
    const auto contiene = [t](std::string_view marca) { return t.find(marca) != std::string_view::npos; };
    // The "Clave:" or "Escucha" markers only count in short texts (under 9 non-blank lines); the
    // other markers count at any length.
    if (llenas < 9 && (contiene("Clave:") || contiene("Escucha"))) return true;
    for (std::string_view marca : {"X-SAMPA", "Sincronia", "Singing ", "Cantando ", "/\""})
        if (contiene(marca)) return true;
    return false;
}

bool es_guia_propia(std::string_view letra) {
    std::size_t n = 0;
    bool propia = true;
    // Only the first two lines are examined, because the callback stops once n reaches 2.
    por_lineas(letra, [&](std::string_view linea) {
        if (n == 0)
            propia = linea.starts_with("[00:00.00] ") &&
                     (linea.ends_with("(Guia Armonica y Acordes)") || linea.ends_with("(Pista Instrumental)"));
        else
            propia = linea.starts_with("[00:03.50] [");
        ++n;
        return propia && n < 2;
    });
    // Requires a second line: a one-line text ends with n == 1 and is rejected even if its title
    // line matches.
    return propia && n == 2;
}

}  // namespace ridazer::musica
