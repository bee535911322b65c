/*
 * Reads and writes the rows used by enrichment, lyrics, musical analysis and the songbook. Pending
 * lists go through lista_limitada, which binds the limit to ?1 and collects readable rows. Single
 * lookups go through primera_fila on an already bound statement. Writers prepare one UPDATE or
 * upsert, bind every parameter, and wrap any prepare, bind or execute failure in a message with
 * their own prefix. Lookups never report errors: any failure becomes an empty list or nothing.
 */
#include "biblioteca/consultas_enriquecimiento.h"

#include <fmt/format.h>

#include "comun/reloj.h"

namespace ridazer::biblioteca {

using comun::Fallo;
using comun::ResultadoVacio;
using lib::sqlite::LectorFila;
using lib::sqlite::Sentencia;

namespace {

// A prepare or bind failure gives an empty list, indistinguishable from nothing pending. A step
// failure ends the list with the rows already read, and unreadable rows are skipped.
template <class T, class F>
std::vector<T> lista_limitada(BaseDatosBiblioteca& bd, const char* sql, std::int64_t limite, F leer) {
    std::vector<T> filas;
    auto s = bd.conexion.preparar(sql);
    // The limit is the only parameter, ?1 in every caller's query. SQLite treats a negative LIMIT
    // as no limit.
    if (!s || !s->vincular(1, limite).ok()) return filas;
    while (true) {
        auto p = s->paso();
        if (!p.ok() || !*p) break;
        LectorFila l(*s);
        T fila = leer(l);
        if (l.valida()) filas.push_back(std::move(fila));
    }
    return filas;
}

// Primera fila de una sentencia ya vinculada, leída con `leer`; nada si no hay
// fila, si es ilegible o ante cualquier fallo.
template <class T, class F>
std::optional<T> primera_fila(Sentencia& s, F leer) {
    // Only one step is taken, so any later rows are never read.
    auto p = s.paso();
    if (!p.ok() || !*p) return std::nullopt;
    LectorFila l(s);
    T valor = leer(l);
    if (!l.valida()) return std::nullopt;
    return valor;
}

}  // namespace

// A track is pending while enriquecido is NULL or 0. The inner JOINs skip tracks whose artist or
// album row is missing.
std::vector<PistaPendiente> pistas_pendientes(BaseDatosBiblioteca& bd, std::int64_t limite) {
    return lista_limitada<PistaPendiente>(
        bd,
        "SELECT p.id, i.nombre, a.titulo, p.titulo, p.ruta_archivo, p.duracion_segundos FROM pistas p "
        "JOIN interpretes i ON i.id = p.interprete_id JOIN albumes a ON a.id = p.album_id "
        "WHERE COALESCE(p.enriquecido, 0) = 0 LIMIT ?1",
        limite, [](LectorFila& l) {
            PistaPendiente p;
            p.id = l.entero(0);
            p.interprete = l.texto(1);
            p.album = l.texto(2);
            p.titulo = l.texto(3);
            p.ruta_archivo = l.texto(4);
            p.duracion_segundos = l.real(5);
            return p;
        });
}

// An album is pending only when not enriched and missing either its cover path or its history,
// where an empty string counts as missing. Once both are filled it drops out even if enriquecido
// stays 0.
std::vector<AlbumPendiente> albumes_pendientes(BaseDatosBiblioteca& bd, std::int64_t limite) {
    return lista_limitada<AlbumPendiente>(
        bd,
        "SELECT a.id, i.nombre, a.titulo, a.ruta_caratula FROM albumes a "
        "JOIN interpretes i ON i.id = a.interprete_id WHERE COALESCE(a.enriquecido, 0) = 0 "
        "AND (a.ruta_caratula IS NULL OR a.ruta_caratula = '' OR a.historia_disco IS NULL OR a.historia_disco = '') "
        "LIMIT ?1",
        limite, [](LectorFila& l) {
            AlbumPendiente a;
            a.id = l.texto(0);
            a.interprete = l.texto(1);
            a.titulo = l.texto(2);
            a.ruta_caratula = l.texto_opcional(3);
            return a;
        });
}

std::vector<InterpretePendiente> interpretes_pendientes(BaseDatosBiblioteca& bd, std::int64_t limite) {
    return lista_limitada<InterpretePendiente>(
        bd, "SELECT id, nombre FROM interpretes WHERE COALESCE(enriquecido, 0) = 0 LIMIT ?1", limite,
        [](LectorFila& l) {
            InterpretePendiente i;
            i.id = l.texto(0);
            i.nombre = l.texto(1);
            return i;
        });
}

ResultadoVacio actualizar_interprete(BaseDatosBiblioteca& bd, std::string_view interprete_id,
                                     const std::optional<std::string>& foto_local,
                                     const std::optional<std::string>& biografia,
                                     const std::optional<std::string>& pais) {
    // Shared by every error path so all messages carry the same prefix.
    auto fallo = [](const std::string& m) { return Fallo(fmt::format("Error actualizando intérprete: {}", m)); };
    // COALESCE keeps the stored column whenever its parameter is NULL, so each field can be
    // updated alone.
    auto s = bd.conexion.preparar(
        "UPDATE interpretes SET foto_local = COALESCE(?1, foto_local), biografia = COALESCE(?2, biografia), "
        "pais = COALESCE(?3, pais) WHERE id = ?4");
    if (!s) return fallo(s.error());
    // The braced list evaluates all four bindings before the loop looks at them, so binding
    // continues past a failure and the first failure in order is reported.
    for (auto r : {s->vincular(1, foto_local), s->vincular(2, biografia), s->vincular(3, pais),
                   s->vincular(4, interprete_id)}) {
        if (!r) return fallo(r.error());
    }
    if (auto r = s->ejecutar(); !r) return fallo(r.error());
    return {};
}

// Ordering by disc, then track number, then id makes the pick deterministic. SQLite sorts NULL
// numbers first in ascending order.
std::optional<std::string> primera_pista_album(BaseDatosBiblioteca& bd, std::string_view album_id) {
    auto s = bd.conexion.preparar(
        "SELECT ruta_archivo FROM pistas WHERE album_id = ?1 ORDER BY numero_disco, numero_pista, id LIMIT 1");
    if (!s || !s->vincular(1, album_id).ok()) return std::nullopt;
    return primera_fila<std::string>(*s, [](LectorFila& l) { return l.texto(0); });
}

ResultadoVacio guardar_letra_pista(BaseDatosBiblioteca& bd, std::int64_t pista_id, std::string_view letra,
                                   const std::optional<std::string>& letra_espanol, bool sincronizada) {
    auto fallo = [](const std::string& m) { return Fallo(fmt::format("Error actualizando letras: {}", m)); };
    // letra_original and lrc_sincronizado are always overwritten, and the Spanish text only when
    // non-NULL. Setting enriquecido = 1 removes the track from pistas_pendientes.
    auto s = bd.conexion.preparar(
        "UPDATE pistas SET letra_original = ?1, letra_espanol = COALESCE(?2, letra_espanol), "
        "lrc_sincronizado = ?3, enriquecido = 1 WHERE id = ?4");
    if (!s) return fallo(s.error());
    for (auto r : {s->vincular(1, letra), s->vincular(2, letra_espanol),
                   s->vincular(3, std::int64_t{sincronizada ? 1 : 0}), s->vincular(4, pista_id)}) {
        if (!r) return fallo(r.error());
    }
    if (auto r = s->ejecutar(); !r) return fallo(r.error());
    return {};
}

ResultadoVacio guardar_analisis_musical(BaseDatosBiblioteca& bd, std::int64_t pista_id, double bpm,
                                        const std::optional<std::string>& tonalidad, std::string_view compas,
                                        bool es_instrumental, const std::optional<std::string>& acordes_json,
                                        const std::optional<std::string>& secciones_json) {
    // Captures pista_id so every failure message names the track.
    auto fallo = [pista_id](const std::string& m) {
        return Fallo(fmt::format("Error guardando análisis musical de pista {}: {}", pista_id, m));
    };
    const std::int64_t ahora = comun::segundos_desde_epoca();
    // Upsert keyed on pista_id. A repeat call overwrites every column with the excluded values
    // without COALESCE, so an absent tonalidad, acordes_json or secciones_json becomes NULL.
    auto s = bd.conexion.preparar(
        "INSERT INTO analisis_musical (pista_id, bpm, tonalidad, compas, es_instrumental, acordes_json, "
        "secciones_json, actualizado_timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(pista_id) DO UPDATE SET bpm = excluded.bpm, tonalidad = excluded.tonalidad, "
        "compas = excluded.compas, es_instrumental = excluded.es_instrumental, "
        "acordes_json = excluded.acordes_json, secciones_json = excluded.secciones_json, "
        "actualizado_timestamp = excluded.actualizado_timestamp");
    if (!s) return fallo(s.error());
    for (auto r : {s->vincular(1, pista_id), s->vincular(2, bpm), s->vincular(3, tonalidad), s->vincular(4, compas),
                   s->vincular(5, std::int64_t{es_instrumental ? 1 : 0}), s->vincular(6, acordes_json),
                   s->vincular(7, secciones_json), s->vincular(8, ahora)}) {
        if (!r) return fallo(r.error());
    }
    if (auto r = s->ejecutar(); !r) return fallo(r.error());
    return {};
}

std::optional<AnalisisMusical> leer_analisis_musical(BaseDatosBiblioteca& bd, std::int64_t pista_id) {
    auto s = bd.conexion.preparar_guardada(
        "SELECT pista_id, bpm, tonalidad, compas, es_instrumental, acordes_json, secciones_json, "
        "actualizado_timestamp FROM analisis_musical WHERE pista_id = ?1");
    if (!s || !s->vincular(1, pista_id).ok()) return std::nullopt;
    return primera_fila<AnalisisMusical>(*s, [](LectorFila& l) {
        AnalisisMusical a;
        a.pista_id = l.entero(0);
        a.bpm = l.real(1);
        a.tonalidad = l.texto_opcional(2);
        a.compas = l.texto(3);
        // Any nonzero stored value counts as instrumental.
        a.es_instrumental = l.entero(4) != 0;
        a.acordes_json = l.texto_opcional(5);
        a.secciones_json = l.texto_opcional(6);
        a.actualizado_timestamp = l.entero(7);
        return a;
    });
}

std::optional<CancionGuardada> consultar_id_mtime_cancion(BaseDatosBiblioteca& bd, std::string_view ruta_hoja,
                                                          std::string_view titulo, std::string_view artista) {
    // Matches by source file path or by title and artist compared through LOWER, which folds only
    // ASCII in SQLite by default. With LIMIT 1 and no ORDER BY, when several rows match, which one
    // comes back is not fixed.
    auto s = bd.conexion.preparar(
        "SELECT id, mtime_archivo FROM tablaturas_canciones WHERE ruta_archivo_origen = ?1 OR "
        "(LOWER(titulo) = LOWER(?2) AND LOWER(artista) = LOWER(?3)) LIMIT 1");
    if (!s) return std::nullopt;
    for (auto r : {s->vincular(1, ruta_hoja), s->vincular(2, titulo), s->vincular(3, artista)}) {
        if (!r) return std::nullopt;
    }
    return primera_fila<CancionGuardada>(*s, [](LectorFila& l) {
        CancionGuardada c;
        c.id = l.entero(0);
        c.mtime_archivo = l.entero_opcional(1);
        return c;
    });
}

std::optional<std::int64_t> consultar_id_pista_por_titulo(BaseDatosBiblioteca& bd, std::string_view patron) {
    // In C++ "'\\'" is the SQL literal '\', so a pattern written as "50\%" matches a literal "%".
    // Which of several matching tracks comes back is not fixed, since there is no ORDER BY.
    auto s = bd.conexion.preparar("SELECT id FROM pistas WHERE titulo LIKE ?1 ESCAPE '\\' LIMIT 1");
    if (!s || !s->vincular(1, patron).ok()) return std::nullopt;
    return primera_fila<std::int64_t>(*s, [](LectorFila& l) { return l.entero(0); });
}

}  // namespace ridazer::biblioteca
