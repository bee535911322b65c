/*
 * Keeps song sheets in the `tablaturas_canciones` table of the library database.
 * `listar_cancionero` first seeds three sample sheets when the count is zero or cannot be read. It
 * then reads every row newest first, filling defaults for NULL columns and filtering by a
 * lowercase substring of title or artist. `guardar_en_cancionero` updates by a positive id and
 * falls back to an insert when no row changed; deleting and counting are single statements. The
 * serialisers emit JSON with null for absent optionals and U+FFFD for non-UTF-8 text in the key
 * and path fields.
 */
#include "musica/cancionero/almacen.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/claves_texto.h"
#include "comun/texto_utf8.h"

namespace ridazer::musica {

using comun::Fallo;
using lib::sqlite::LectorFila;
using lib::sqlite::TipoColumna;

namespace {

struct Muestra {
    const char* titulo;
    const char* artista;
    const char* tonalidad;
    const char* contenido;
};

// Tres hojas en la disposición de acordes sobre la letra, con letras propias.
constexpr std::array<Muestra, 3> MUESTRAS = {{
    {"Brisa de Medianoche", "Los Faroles del Puerto", "Bm",
     "Bm              G\n"
     "Sopla la brisa sobre el muelle\n"
     "D                A\n"
     "y las barcas duermen junto al mar\n"
     "Bm              G\n"
     "una guitarra canta bajito\n"
     "Em         F#        Bm\n"
     "lo que la noche no sabe callar\n"},
    {"Camino de Tierra", "Marta Oliva", "E",
     "E                 A\n"
     "Voy por un camino de tierra\n"
     "E                  B\n"
     "con el sol pegado a la piel\n"
     "E                 A\n"
     "cada piedra me cuenta una historia\n"
     "B                   E\n"
     "y yo la canto al volver\n"},
    {"Girasoles", "Trío Alameda", "G",
     "G               C\n"
     "Miran al cielo los girasoles\n"
     "G               D\n"
     "buscando el oro de la mañana\n"
     "Em              C\n"
     "y yo te busco en cada calle\n"
     "D                   G\n"
     "como quien busca su ventana\n"},
}};

// Statements that fail to prepare or bind are skipped silently. Rows are stored with a NULL track,
// standard tuning and the `lacuerda_txt` format.
void sembrar_muestras(biblioteca::BaseDatosBiblioteca& bd) {
    for (const Muestra& m : MUESTRAS) {
        auto s = bd.conexion.preparar(
            "INSERT INTO tablaturas_canciones (pista_id, titulo, artista, tonalidad_original, afinacion_instrumento, "
            "formato, contenido_cifrado, fuente) VALUES (NULL, ?1, ?2, ?3, 'E A D G B E', 'lacuerda_txt', ?4, "
            "'rezoduz_aroravo')");
        if (!s) continue;
        (void)s->vincular(1, m.titulo);
        (void)s->vincular(2, m.artista);
        (void)s->vincular(3, m.tonalidad);
        (void)s->vincular(4, m.contenido);
        (void)s->ejecutar();
    }
}

// Texto de una columna o su valor por omisión cuando es NULL; cualquier otro
// tipo deja la fila ilegible.
std::string texto_o(const lib::sqlite::Sentencia& s, LectorFila& l, int c, const char* defecto) {
    // Only NULL gets the default; other non-text types go through the reader, which marks the row
    // invalid.
    if (s.tipo(c) == TipoColumna::Nulo) return defecto;
    return l.texto(c);
}

// Expects a filter already trimmed and lowercased; an empty filter matches every row.
bool pasa_filtro(const TablaturaCancion& t, const std::string& filtro) {
    if (filtro.empty()) return true;
    return biblioteca::minusculas(t.titulo).find(filtro) != std::string::npos ||
           biblioteca::minusculas(t.artista).find(filtro) != std::string::npos;
}

// Un texto con bytes que no son UTF-8 (una ruta) sale con U+FFFD.
nlohmann::json texto_json(const std::optional<std::string>& t) {
    // An absent value becomes JSON null.
    if (!t) return nullptr;
    return comun::es_utf8_valido(*t) ? *t : comun::utf8_con_reemplazo(*t);
}

}  // namespace

std::vector<TablaturaCancion> listar_cancionero(biblioteca::BaseDatosBiblioteca& bd,
                                                const std::optional<std::string>& filtro) {
    const auto total = contar_cancionero(bd);
    // Seeding also runs when the count query fails.
    if (!total || *total < 1) sembrar_muestras(bd);

    std::vector<TablaturaCancion> filas;
    auto s = bd.conexion.preparar(
        "SELECT id, pista_id, titulo, artista, tonalidad_original, afinacion_instrumento, formato, "
        "contenido_cifrado, fuente, ruta_archivo_origen, mtime_archivo FROM tablaturas_canciones ORDER BY id DESC");
    if (!s) return filas;
    // Trimmed and lowercased once here rather than once per row.
    const std::string texto_filtro = biblioteca::minusculas(biblioteca::recortar(filtro.value_or("")));
    while (true) {
        auto p = s->paso();
        // Stops both at the end of the rows and on a step error; an error returns the rows
        // gathered so far.
        if (!p || !*p) break;
        LectorFila l(*s);
        TablaturaCancion t;
        t.id = l.entero(0);
        t.pista_id = l.entero_opcional(1);
        t.titulo = l.texto(2);
        t.artista = l.texto(3);
        t.tonalidad_original = l.texto_opcional(4);
        t.afinacion_instrumento = texto_o(*s, l, 5, "E A D G B E");
        t.formato = texto_o(*s, l, 6, "lacuerda_txt");
        t.contenido_cifrado = l.texto(7);
        t.fuente = texto_o(*s, l, 8, "usuario");
        // A row with any required column that did not read correctly is skipped entirely, never
        // returned half-filled.
        if (!l.valida()) continue;
        // Las dos últimas son opcionales: lo que no se lee como texto o entero queda ausente.
        if (s->tipo(9) == TipoColumna::Texto) t.ruta_archivo_origen = s->texto(9);
        if (s->tipo(10) == TipoColumna::Entero) t.mtime_archivo = s->entero(10);
        if (pasa_filtro(t, texto_filtro)) filas.push_back(std::move(t));
    }
    return filas;
}

// Matching is case-sensitive: "ChordPro" or an empty string becomes `lacuerda_txt`.
std::string normalizar_formato(std::string_view formato) {
    if (formato == "chordpro" || formato == "raw_tab" || formato == "lacuerda_txt") return std::string(formato);
    return "lacuerda_txt";
}

comun::Resultado<std::int64_t> guardar_en_cancionero(biblioteca::BaseDatosBiblioteca& bd, const HojaAGuardar& h) {
    const std::string formato = normalizar_formato(h.formato);
    // An absent source is stored as "usuario_pro", while NULL sources are listed as "usuario".
    const std::string fuente = h.fuente.value_or("usuario_pro");

    // Only a positive id takes the update path; zero, a negative id or none inserts.
    if (h.id && *h.id > 0) {
        auto fallo = [](const std::string& m) { return Fallo("Error actualizando cancionero: " + m); };
        // Through COALESCE, an absent track, path or mtime keeps the stored value; every other
        // column is overwritten, absent key included.
        auto s = bd.conexion.preparar(
            "UPDATE tablaturas_canciones SET pista_id = COALESCE(?1, pista_id), titulo = ?2, artista = ?3, "
            "tonalidad_original = ?4, afinacion_instrumento = ?5, formato = ?6, contenido_cifrado = ?7, fuente = ?8, "
            "ruta_archivo_origen = COALESCE(?9, ruta_archivo_origen), mtime_archivo = COALESCE(?10, mtime_archivo) "
            "WHERE id = ?11");
        if (!s) return fallo(s.error());
        // Every bind runs while the list is built; the checks then return the first failure in
        // parameter order.
        for (auto r : {s->vincular(1, h.pista_id), s->vincular(2, h.titulo), s->vincular(3, h.artista),
                       s->vincular(4, h.tonalidad_original), s->vincular(5, h.afinacion_instrumento),
                       s->vincular(6, formato), s->vincular(7, h.contenido_cifrado), s->vincular(8, fuente),
                       s->vincular(9, h.ruta_archivo_origen), s->vincular(10, h.mtime_archivo),
                       s->vincular(11, *h.id)}) {
            if (!r) return fallo(r.error());
        }
        if (auto r = s->ejecutar(); !r) return fallo(r.error());
        // Zero changed rows falls through to the insert below, so the caller receives a new id.
        if (bd.conexion.filas_cambiadas() > 0) return *h.id;
        // La fila ya no está (borrada mientras la página la tenía abierta): se
        // guarda como hoja nueva para no perder lo escrito.
    }

    auto fallo = [](const std::string& m) { return Fallo("Error insertando en cancionero: " + m); };
    auto s = bd.conexion.preparar(
        "INSERT INTO tablaturas_canciones (pista_id, titulo, artista, tonalidad_original, afinacion_instrumento, "
        "formato, contenido_cifrado, fuente, ruta_archivo_origen, mtime_archivo) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!s) return fallo(s.error());
    for (auto r : {s->vincular(1, h.pista_id), s->vincular(2, h.titulo), s->vincular(3, h.artista),
                   s->vincular(4, h.tonalidad_original), s->vincular(5, h.afinacion_instrumento),
                   s->vincular(6, formato), s->vincular(7, h.contenido_cifrado), s->vincular(8, fuente),
                   s->vincular(9, h.ruta_archivo_origen), s->vincular(10, h.mtime_archivo)}) {
        if (!r) return fallo(r.error());
    }
    if (auto r = s->ejecutar(); !r) return fallo(r.error());
    // The id of the row just inserted.
    return bd.conexion.ultimo_id_insertado();
}

// Deleting an id that does not exist still succeeds.
comun::ResultadoVacio eliminar_del_cancionero(biblioteca::BaseDatosBiblioteca& bd, std::int64_t id) {
    auto fallo = [](const std::string& m) { return Fallo("Error eliminando del cancionero: " + m); };
    auto s = bd.conexion.preparar("DELETE FROM tablaturas_canciones WHERE id = ?1");
    if (!s) return fallo(s.error());
    if (auto r = s->vincular(1, id); !r) return fallo(r.error());
    if (auto r = s->ejecutar(); !r) return fallo(r.error());
    return {};
}

// Returns nothing when preparing or stepping fails or when no row comes back.
std::optional<std::uint64_t> contar_cancionero(biblioteca::BaseDatosBiblioteca& bd) {
    auto s = bd.conexion.preparar("SELECT COUNT(*) FROM tablaturas_canciones");
    if (!s) return std::nullopt;
    auto p = s->paso();
    if (!p || !*p) return std::nullopt;
    return static_cast<std::uint64_t>(s->entero(0));
}

// Only the key and the source path go through UTF-8 replacement; the other strings are stored as
// they stand.
nlohmann::json serializar_tablatura(const TablaturaCancion& t) {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = t.id;
    j["pista_id"] = t.pista_id ? nlohmann::json(*t.pista_id) : nlohmann::json(nullptr);
    j["titulo"] = t.titulo;
    j["artista"] = t.artista;
    j["tonalidad_original"] = texto_json(t.tonalidad_original);
    j["afinacion_instrumento"] = t.afinacion_instrumento;
    j["formato"] = t.formato;
    j["contenido_cifrado"] = t.contenido_cifrado;
    j["fuente"] = t.fuente;
    j["ruta_archivo_origen"] = texto_json(t.ruta_archivo_origen);
    j["mtime_archivo"] = t.mtime_archivo ? nlohmann::json(*t.mtime_archivo) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json serializar_cancionero(const std::vector<TablaturaCancion>& hojas) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& h : hojas) a.push_back(serializar_tablatura(h));
    return a;
}

}  // namespace ridazer::musica
