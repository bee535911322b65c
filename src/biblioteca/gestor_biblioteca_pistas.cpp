/*
 * Reads track rows from the library database through one shared SELECT that joins each track to
 * its album and performer. pista_por_id and pistas_para_reproductor append a WHERE or an ORDER BY
 * to that text, step the statement, and pass each row to leer_fila, which fills a FilaPista by
 * column position through LectorPista. LectorPista wraps LectorFila and keeps its own rejection
 * flag, and a row is usable only if neither one flags it. convertir_fila_pista then moves the
 * fields the player needs into a PistaBiblioteca.
 */
#include "biblioteca/gestor_biblioteca_pistas.h"
#include "comun/texto_utf8.h"

#include <limits>
#include <string_view>
#include <utility>

#include "biblioteca/claves_texto.h"

namespace ridazer::biblioteca {

using comun::Fallo;
using comun::Resultado;
using lib::sqlite::LectorFila;
using lib::sqlite::Sentencia;
using lib::sqlite::TipoColumna;

namespace {

// The column order here is the contract with leer_fila, which reads columns by index 0 to 18, so
// adding or moving a column means renumbering every read there. COALESCE turns a NULL favorito
// into the integer 0.
constexpr const char* SELECT_PISTAS =
    "SELECT p.id, p.album_id, p.interprete_id, i.nombre as interprete_nombre, "
    "a.titulo as album_titulo, p.titulo, p.numero_pista, p.numero_disco, "
    "p.duracion_segundos, p.offset_segundos, p.ruta_archivo, p.formato, p.sample_rate, "
    "p.bit_depth, p.ruta_lrc_local, p.letra_original, p.letra_espanol, "
    "p.lrc_sincronizado, COALESCE(p.favorito, 0) as favorito "
    "FROM pistas p "
    "JOIN albumes a ON a.id = p.album_id "
    "JOIN interpretes i ON i.id = p.interprete_id";

// Lectura estricta de la fila con las reglas propias de las pistas: textos
// UTF-8 válidos y enteros de 32 bits sin signo.
class LectorPista {
public:
    explicit LectorPista(const Sentencia& s) : s_(s), l_(s) {}

    // Text that is not UTF-8 is still returned so the remaining columns can be read, but the whole
    // row is marked unreadable.
    std::string texto(int c) {
        std::string t = l_.texto(c);
        if (!comun::es_utf8_valido(t)) invalida_ = true;
        return t;
    }
    // Una ruta son bytes: la guardada se devuelve tal cual, sea o no UTF-8.
    std::string ruta(int c) { return l_.texto(c); }
    std::optional<std::string> ruta_opcional(int c) { return l_.texto_opcional(c); }
    std::optional<std::string> texto_opcional(int c) {
        auto t = l_.texto_opcional(c);
        if (t && !comun::es_utf8_valido(*t)) invalida_ = true;
        return t;
    }
    // An out-of-range value such as -1 or 4294967296 yields 0 and marks the row unreadable, while
    // 4294967295 passes unchanged.
    std::uint32_t natural32(int c) {
        const std::int64_t v = l_.entero(c);
        if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
            invalida_ = true;
            return 0;
        }
        return static_cast<std::uint32_t>(v);
    }
    std::int64_t entero(int c) { return l_.entero(c); }
    double real(int c) { return l_.real(c); }
    bool bandera(int c) { return l_.entero(c) != 0; }
    // Cierto sólo si es el entero 1; otro tipo no invalida la fila.
    bool favorito(int c) const { return s_.tipo(c) == TipoColumna::Entero && s_.entero(c) == 1; }

    // A row counts as readable only when neither the wrapped LectorFila nor this wrapper has
    // flagged it.
    bool valida() const { return l_.valida() && !invalida_; }

private:
    const Sentencia& s_;
    LectorFila l_;
    bool invalida_ = false;
};

// Lee la fila actual en `f`; false si es ilegible.
bool leer_fila(const Sentencia& s, FilaPista& f) {
    // Every column is read even after one fails, so `f` may be partly filled when false comes
    // back. Both callers then discard the row.
    LectorPista l(s);
    f.id = l.entero(0);
    f.album_id = l.texto(1);
    f.interprete_id = l.texto(2);
    f.interprete_nombre = l.texto(3);
    f.album_titulo = l.texto(4);
    f.titulo = l.texto(5);
    f.numero_pista = l.natural32(6);
    f.numero_disco = l.natural32(7);
    f.duracion_segundos = l.real(8);
    f.offset_segundos = l.real(9);
    f.ruta_archivo = l.ruta(10);
    f.formato = l.texto(11);
    f.sample_rate = l.natural32(12);
    f.bit_depth = l.natural32(13);
    f.ruta_lrc_local = l.ruta_opcional(14);
    f.letra_original = l.texto_opcional(15);
    f.letra_espanol = l.texto_opcional(16);
    f.lrc_sincronizado = l.bandera(17);
    f.favorito = l.favorito(18);
    return l.valida();
}

}  // namespace

// Copies into a temporary and delegates to the moving overload, so both overloads share one
// mapping.
PistaBiblioteca convertir_fila_pista(const FilaPista& fila) { return convertir_fila_pista(FilaPista(fila)); }

// Strings are moved out of `f`, which leaves its moved-from fields unspecified. Callers must not
// read `f` afterwards.
PistaBiblioteca convertir_fila_pista(FilaPista&& f) {
    PistaBiblioteca p;
    p.id = f.id;
    p.ruta_archivo = std::move(f.ruta_archivo);
    p.titulo = std::move(f.titulo);
    p.artista = std::move(f.interprete_nombre);
    p.album = std::move(f.album_titulo);
    p.numero_pista = f.numero_pista;
    p.duracion_segundos = f.duracion_segundos;
    p.offset_segundos = f.offset_segundos;
    p.sample_rate = f.sample_rate;
    p.bits_per_sample = f.bit_depth;
    p.formato = std::move(f.formato);
    p.letra_original = std::move(f.letra_original);
    p.letra_espanol = std::move(f.letra_espanol);
    p.lrc_sincronizado = f.lrc_sincronizado;
    p.favorito = f.favorito;
    return p;
}

Resultado<std::optional<FilaPista>> pista_por_id(BaseDatosBiblioteca& bd, std::int64_t pista_id) {
    // Nunca se destruye: un trabajador puede estar consultando mientras el proceso sale.
    static const std::string& SQL = *new std::string(std::string(SELECT_PISTAS) + " WHERE p.id = ?1");
    auto s = bd.conexion.preparar_guardada(SQL);
    if (!s) return Fallo("Error preparando consulta pista por id: " + s.error());
    // Index 1 binds the ?1 placeholder of the WHERE clause.
    if (auto v = s->vincular(1, pista_id); !v) return Fallo("Error consultando pista por id: " + v.error());
    auto paso = s->paso();
    // The optional starts engaged so leer_fila can fill it in place. A failed step, no row, or an
    // unreadable row all reset it, so each of these gives an empty result rather than an error.
    std::optional<FilaPista> fila(std::in_place);
    if (!paso || !*paso || !leer_fila(*s, *fila)) fila.reset();
    return fila;
}

Resultado<std::vector<FilaPista>> pistas_para_reproductor(BaseDatosBiblioteca& bd) {
    auto s = bd.conexion.preparar(std::string(SELECT_PISTAS) +
                                  " ORDER BY i.nombre COLLATE NOCASE ASC, a.anio ASC, "
                                  "a.titulo COLLATE NOCASE ASC, p.numero_disco ASC, "
                                  "p.numero_pista ASC, p.id ASC");
    if (!s) return Fallo("Error preparando consulta pistas para reproductor: " + s.error());
    // The statement text has no placeholders, so any reported parameter is treated as an execution
    // error.
    if (s->cantidad_parametros() != 0)
        return Fallo("Error ejecutando consulta pistas para reproductor: parámetros inesperados");
    std::vector<FilaPista> filas;
    // Reservar de una vez: las filas son grandes y crecer a saltos las mueve.
    if (auto cuenta = bd.conexion.preparar("SELECT COUNT(*) FROM pistas")) {
        if (auto p = cuenta->paso(); p && *p) filas.reserve(static_cast<std::size_t>(cuenta->entero(0)));
    }
    while (true) {
        auto paso = s->paso();
        // A failed step ends the loop just like the end of the rows, so whatever was read so far
        // is returned as success.
        if (!paso || !*paso) break;
        // Each row is built in place at the back of the vector and removed again if it is
        // unreadable, so a skipped row leaves no gap.
        if (!leer_fila(*s, filas.emplace_back())) filas.pop_back();
    }
    return filas;
}

}  // namespace ridazer::biblioteca
