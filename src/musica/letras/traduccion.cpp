/*
 * Translates a lyric in chunks of LINEAS_POR_TROZO lines. Each chunk's texts are joined with "\n"
 * and sent to the callback. A reply is accepted only if it splits into the same number of lines;
 * otherwise each non-empty line is sent on its own, and the original is kept when a request fails.
 * Markers are put back in front afterwards. The file also checks whether a translation is real,
 * and writes one to the pistas table while holding the database lock.
 */
#include "musica/letras/traduccion.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "comun/consola.h"
#include "comun/texto_utf8.h"
#include "musica/letras/texto_lrc.h"

namespace ridazer::musica {

namespace {

// Lengths are in bytes. Lines shorter than 5 bytes are not compared, at least 3 compared lines are
// needed before the ratio counts, and 76% or more identical lines means rejection.
constexpr std::size_t LARGO_MINIMO_COMPARADO = 5;
constexpr std::size_t COMPARADAS_MINIMAS = 3;
constexpr unsigned PORCENTAJE_RECHAZO = 76;
constexpr std::array<std::string_view, 2> MARCAS_CUPO = {"MYMEMORY WARNING", "YOU USED ALL AVAILABLE"};
// Nota musical, teclado, saxofón y micrófono: rótulos de las guías generadas.
constexpr std::array<std::string_view, 4> PICTOGRAMAS = {"\U0001F3B5", "\U0001F3B9", "\U0001F3B7", "\U0001F3A4"};

std::string_view recortar(std::string_view t) { return comun::recortar_espacios_unicode(t); }

// Las líneas de un texto, cada una recortada.
std::vector<std::string> lineas_recortadas(std::string_view t) {
    std::vector<std::string> r;
    for (std::string_view l : dividir_lineas_letra(t)) r.emplace_back(recortar(l));
    return r;
}

// El texto de una línea para compararla: lo que sigue a su primer "]".
std::string_view texto_comparable(std::string_view linea) {
    const std::size_t cierre = linea.find(']');
    if (cierre != std::string_view::npos) linea.remove_prefix(cierre + 1);
    return recortar(linea);
}

}  // namespace

std::string traducir_letra(std::string_view letra, const SolicitudTraduccion& solicitar) {
    const std::vector<LineaLrc> lineas = partir_lineas_lrc(letra);
    std::vector<std::string> traducidas;
    traducidas.reserve(lineas.size());
    for (std::size_t inicio = 0; inicio < lineas.size(); inicio += LINEAS_POR_TROZO) {
        const std::size_t fin = std::min(lineas.size(), inicio + LINEAS_POR_TROZO);
        std::string trozo;
        for (std::size_t i = inicio; i < fin; ++i) {
            if (i > inicio) trozo += '\n';
            trozo += lineas[i].texto;
        }
        // A blank chunk is never sent, but it still adds one empty entry per line, which keeps the
        // count aligned.
        if (comun::en_blanco(trozo)) {
            traducidas.insert(traducidas.end(), fin - inicio, std::string());
            continue;
        }
        if (auto r = solicitar(trozo)) {
            std::vector<std::string> partes = lineas_recortadas(*r);
            // The count check keeps traducidas aligned with lineas, so traducidas[i] below stays
            // in range. For example, if 6 lines come back as 5 because the translator merged two,
            // the chunk falls back to line-by-line requests.
            if (partes.size() == fin - inicio) {
                for (auto& p : partes) traducidas.push_back(std::move(p));
                continue;
            }
        }
        for (std::size_t i = inicio; i < fin; ++i) {
            const std::string& t = lineas[i].texto;
            if (t.empty()) {
                traducidas.emplace_back();
                continue;
            }
            // This makes one request per line, and a failed request keeps the untranslated text.
            traducidas.push_back(solicitar(t).value_or(t));
        }
    }
    std::string salida;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        if (i) salida += '\n';
        // The marker is followed by a single space even when the translated text is empty.
        if (lineas[i].marca) {
            salida += *lineas[i].marca;
            salida += ' ';
        }
        salida += traducidas[i];
    }
    return salida;
}

bool traduccion_aceptable(std::string_view letra, std::string_view traduccion) {
    const std::string_view l = recortar(letra);
    const std::string_view t = recortar(traduccion);
    // A reply that is only whitespace counts as empty and is rejected.
    if (t.empty()) return false;
    for (std::string_view marca : MARCAS_CUPO)
        if (t.find(marca) != std::string_view::npos) return false;
    // An empty original accepts any non-empty reply that is not a quota warning.
    if (l.empty()) return true;
    const std::vector<std::string_view> ll = dividir_lineas_letra(l);
    const std::vector<std::string_view> lt = dividir_lineas_letra(t);
    std::size_t comparadas = 0, iguales = 0;
    // Lines are paired by position, up to the shorter of the two line counts.
    for (std::size_t i = 0; i < std::min(ll.size(), lt.size()); ++i) {
        const std::string_view a = texto_comparable(ll[i]);
        const std::string_view b = texto_comparable(lt[i]);
        if (a.size() < LARGO_MINIMO_COMPARADO) continue;
        bool rotulo = false;
        for (std::string_view p : PICTOGRAMAS) rotulo = rotulo || a.starts_with(p);
        if (rotulo) continue;
        ++comparadas;
        if (comun::iguales_sin_mayusculas_ascii(a, b)) ++iguales;
    }
    if (comparadas < COMPARADAS_MINIMAS) return true;
    // Integer division truncates. For example, 3 identical lines out of 4 gives 75, which is
    // accepted, while 4 out of 5 gives 80, which is rejected.
    return 100 * iguales / comparadas < PORCENTAJE_RECHAZO;
}

void hilo_persistir_letra(biblioteca::BaseDatosCompartida& base, std::int64_t id, const std::string& letra_espanol) {
    // The value returned by bloquear lives in bd until the function returns, so the statement is
    // prepared and run under it.
    auto bd = base.bloquear();
    auto s = bd->conexion.preparar("UPDATE pistas SET letra_espanol = ?1, enriquecido = 1 WHERE id = ?2");
    // Each later step runs only if every earlier one succeeded, so the logged error is the first
    // failure.
    comun::ResultadoVacio r = s ? comun::ResultadoVacio{} : comun::ResultadoVacio(comun::Fallo(s.error()));
    if (r) r = s->vincular(1, std::string_view(letra_espanol));
    if (r) r = s->vincular(2, id);
    if (r) r = s->ejecutar();
    if (r)
        comun::linea_salida(fmt::format("💾 [Zidariv / SQLite] Letra bilingüe persistida en DB para pista #{}", id));
    else
        comun::linea_error("Error actualizando letra en español: " + r.error());
}

}  // namespace ridazer::musica
