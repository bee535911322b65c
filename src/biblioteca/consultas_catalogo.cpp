/*
 * Builds the read-only catalog queries. consultar_albumes and consultar_interpretes grow a SQL
 * string with one " AND …" clause per active filter, pushing the matching text parameters in the
 * same order. They then bind them all as text through vincular_textos and read rows through
 * leer_filas, which drops any row whose reader reports an invalid column. consultar_estadisticas
 * runs several independent statements and leaves any total it cannot read at zero or empty instead
 * of failing.
 */
#include "biblioteca/consultas_catalogo.h"

#include <fmt/format.h>

#include <algorithm>

#include "biblioteca/claves_texto.h"

namespace ridazer::biblioteca {

using comun::Fallo;
using comun::Resultado;
using lib::sqlite::LectorFila;
using lib::sqlite::Sentencia;

namespace {

// Wraps the value in "%" on both sides so LIKE matches it anywhere: "rock" becomes "%rock%". A "%"
// or "_" inside the value is not escaped, so it still acts as a wildcard.
std::string patron_like(std::string_view valor) { return fmt::format("%{}%", valor); }

bool genero_filtra(const std::optional<std::string>& genero) {
    return genero && !genero->empty() && *genero != "Todos";
}

// Nothing when the text is absent or trimming leaves it empty, so a blank search box adds no
// clause.
std::optional<std::string> texto_recortado(const std::optional<std::string>& texto) {
    if (!texto) return std::nullopt;
    const std::string_view r = recortar(*texto);
    if (r.empty()) return std::nullopt;
    return std::string(r);
}

// Vincula los parámetros como texto, en orden; su número debe coincidir con
// el de los marcadores.
comun::ResultadoVacio vincular_textos(Sentencia& s, const std::vector<std::string>& parametros) {
    // Catches a mismatch between appended clauses and pushed parameters, e.g. a clause with two
    // "?" but only one value pushed.
    if (static_cast<std::size_t>(s.cantidad_parametros()) != parametros.size()) {
        return Fallo(fmt::format("la consulta espera {} parámetros y recibe {}", s.cantidad_parametros(),
                                 parametros.size()));
    }
    for (std::size_t i = 0; i < parametros.size(); ++i) {
        // Placeholders are 1-based, so parameter i goes to index i+1. The first binding failure is
        // returned unchanged.
        if (auto r = s.vincular(static_cast<int>(i + 1), parametros[i]); !r) return r;
    }
    return {};
}

// Lee cada fila con `leer`; una fila ilegible se salta, un fallo del paso
// termina la lista con lo leído.
template <class T, class F>
std::vector<T> leer_filas(Sentencia& s, F leer) {
    std::vector<T> filas;
    while (true) {
        auto p = s.paso();
        if (!p.ok() || !*p) break;
        LectorFila lector(s);
        T fila = leer(lector);
        // A row with any failed column read is dropped and the loop moves on to the next step.
        if (lector.valida()) filas.push_back(std::move(fila));
    }
    return filas;
}

// Un COUNT(*) como natural; 0 ante cualquier fallo.
std::uint64_t contar(BaseDatosBiblioteca& bd, const char* sql) {
    // A prepare failure, an empty result and an unreadable value all give 0, so a zero cannot tell
    // an empty table from an error.
    auto s = bd.conexion.preparar(sql);
    if (!s) return 0;
    auto p = s->paso();
    if (!p.ok() || !*p) return 0;
    LectorFila lector(*s);
    const std::uint64_t n = lector.natural(0);
    return lector.valida() ? n : 0;
}

}  // namespace

Resultado<std::vector<FilaAlbum>> consultar_albumes(BaseDatosBiblioteca& bd,
                                                    const std::optional<std::string>& interprete_id,
                                                    const std::optional<std::string>& genero,
                                                    std::optional<std::int32_t> anio,
                                                    const std::optional<std::string>& texto) {
    // WHERE 1=1 lets every filter append " AND …" without tracking whether it is the first
    // condition.
    std::string sql =
        "SELECT a.id, a.interprete_id, i.nombre as interprete_nombre, a.titulo, a.anio, a.genero, a.discografica, "
        "a.total_pistas, a.ruta_caratula, a.caratula_url, a.historia_disco, COALESCE(a.favorito, 0) as favorito "
        "FROM albumes a JOIN interpretes i ON i.id = a.interprete_id WHERE 1=1";
    std::vector<std::string> parametros;

    // An empty id adds no filter here, yet the ordering choice below looks only at presence.
    if (interprete_id && !interprete_id->empty()) {
        sql += " AND a.interprete_id = ?";
        parametros.push_back(*interprete_id);
    }
    if (genero_filtra(genero)) {
        sql += " AND a.genero LIKE ?";
        parametros.push_back(patron_like(*genero));
    }
    // The year is pushed as text like every other parameter. A zero or negative year means no
    // filter.
    if (anio && *anio > 0) {
        sql += " AND a.anio = ?";
        parametros.push_back(std::to_string(*anio));
    }
    // The same pattern is pushed twice, once for each "?" of the OR clause, in placeholder order.
    if (auto t = texto_recortado(texto)) {
        sql += " AND (a.titulo LIKE ? OR i.nombre LIKE ?)";
        parametros.push_back(patron_like(*t));
        parametros.push_back(patron_like(*t));
    }
    // Any present interprete_id, even an empty one, selects year-then-title ordering.
    sql += interprete_id ? " ORDER BY a.anio ASC, a.titulo COLLATE NOCASE ASC"
                         : " ORDER BY i.nombre COLLATE NOCASE ASC, a.anio ASC, a.titulo COLLATE NOCASE ASC";

    auto s = bd.conexion.preparar(sql);
    // Prepare and bind failures get distinct prefixes. A step failure later is not an error:
    // leer_filas returns the rows read so far.
    if (!s) return Fallo(fmt::format("Error preparando consulta álbumes: {}", s.error()));
    if (auto r = vincular_textos(*s, parametros); !r) {
        return Fallo(fmt::format("Error ejecutando consulta álbumes: {}", r.error()));
    }
    // Columns are read by position and must follow the SELECT order, from 0 (id) to 11 (favorito).
    return leer_filas<FilaAlbum>(*s, [](LectorFila& l) {
        FilaAlbum f;
        f.id = l.texto(0);
        f.interprete_id = l.texto(1);
        f.interprete_nombre = l.texto(2);
        f.titulo = l.texto(3);
        f.anio = l.entero32_opcional(4);
        f.genero = l.texto_opcional(5);
        f.discografica = l.texto_opcional(6);
        f.total_pistas = l.entero(7);
        f.ruta_caratula = l.texto_opcional(8);
        f.caratula_url = l.texto_opcional(9);
        f.historia_disco = l.texto_opcional(10);
        // Un favorito que no se lee como entero cuenta como no favorito; la fila se queda.
        LectorFila aparte = l;
        const std::int64_t v = aparte.entero(11);
        f.favorito = aparte.valida() && v == 1;
        return f;
    });
}

Resultado<std::vector<FichaInterprete>> consultar_interpretes(BaseDatosBiblioteca& bd,
                                                              const std::optional<std::string>& genero,
                                                              const std::optional<std::string>& texto) {
    // LEFT JOINs keep artists with no albums or tracks, who count 0. Joining albums and tracks
    // together multiplies rows (3 albums × 10 tracks = 30), hence COUNT(DISTINCT).
    std::string sql =
        "SELECT i.id, i.nombre, i.pais, i.idioma, i.genero_principal, i.biografia, i.foto_local, i.foto_url, "
        "COUNT(DISTINCT a.id) as total_albumes, COUNT(DISTINCT p.id) as total_pistas "
        "FROM interpretes i LEFT JOIN albumes a ON a.interprete_id = i.id "
        "LEFT JOIN pistas p ON p.interprete_id = i.id WHERE 1=1";
    std::vector<std::string> parametros;

    if (genero_filtra(genero)) {
        // The WHERE runs before grouping. An artist matched only through album genre keeps just
        // the album rows of that genre, so total_albumes counts only those albums.
        sql += " AND (i.genero_principal LIKE ? OR a.genero LIKE ?)";
        parametros.push_back(patron_like(*genero));
        parametros.push_back(patron_like(*genero));
    }
    if (auto t = texto_recortado(texto)) {
        sql += " AND (i.nombre LIKE ? OR i.biografia LIKE ?)";
        parametros.push_back(patron_like(*t));
        parametros.push_back(patron_like(*t));
    }
    // GROUP BY i.id collapses the join rows to one row per artist.
    sql += " GROUP BY i.id ORDER BY i.nombre COLLATE NOCASE ASC";

    auto s = bd.conexion.preparar(sql);
    if (!s) return Fallo(fmt::format("Error preparando consulta intérpretes: {}", s.error()));
    if (auto r = vincular_textos(*s, parametros); !r) {
        return Fallo(fmt::format("Error ejecutando consulta intérpretes: {}", r.error()));
    }
    return leer_filas<FichaInterprete>(*s, [](LectorFila& l) {
        FichaInterprete f;
        f.id = l.texto(0);
        f.nombre = l.texto(1);
        f.pais = l.texto_opcional(2);
        f.idioma = l.texto_opcional(3);
        f.genero_principal = l.texto_opcional(4);
        f.biografia = l.texto_opcional(5);
        f.foto_local = l.texto_opcional(6);
        f.foto_url = l.texto_opcional(7);
        f.total_albumes = l.natural(8);
        f.total_pistas = l.natural(9);
        return f;
    });
}

EstadisticasBiblioteca consultar_estadisticas(BaseDatosBiblioteca& bd) {
    EstadisticasBiblioteca e;
    e.total_interpretes = contar(bd, "SELECT COUNT(*) FROM interpretes");
    e.total_albumes = contar(bd, "SELECT COUNT(*) FROM albumes");

    // COALESCE turns the NULL that SUM gives on an empty table into 0.0. The count and the
    // duration are stored only when both read correctly.
    if (auto s = bd.conexion.preparar("SELECT COUNT(*), COALESCE(SUM(duracion_segundos), 0.0) FROM pistas")) {
        auto p = s->paso();
        if (p.ok() && *p) {
            LectorFila l(*s);
            const std::uint64_t n = l.natural(0);
            const double d = l.real(1);
            if (l.valida()) {
                e.total_pistas = n;
                e.duracion_total_segundos = d;
            }
        }
    }

    // UNION already removes exact duplicates across both sources. The loop below still trims and
    // deduplicates because "Jazz" and "Jazz " become equal after trimming and yield one entry.
    // Entries keep the SQL order of the untrimmed values.
    if (auto s = bd.conexion.preparar(
            "SELECT DISTINCT genero FROM albumes WHERE genero IS NOT NULL AND genero != '' "
            "UNION SELECT DISTINCT genero_principal FROM interpretes "
            "WHERE genero_principal IS NOT NULL AND genero_principal != '' ORDER BY 1 ASC")) {
        for (const auto& g : leer_filas<std::string>(*s, [](LectorFila& l) { return l.texto(0); })) {
            const std::string recortado(recortar(g));
            if (recortado.empty()) continue;
            if (std::find(e.generos.begin(), e.generos.end(), recortado) != e.generos.end()) continue;
            e.generos.push_back(recortado);
        }
    }

    if (auto s = bd.conexion.preparar(
            "SELECT DISTINCT anio FROM albumes WHERE anio IS NOT NULL AND anio > 1900 ORDER BY anio DESC")) {
        e.anios = leer_filas<std::int32_t>(*s, [](LectorFila& l) { return l.entero32(0); });
    }
    return e;
}

}  // namespace ridazer::biblioteca
