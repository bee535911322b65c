/*
 * Imports the songbook folder into the database. listar_archivos_cancionero collects the sheet
 * files depth-first and guards against directory loops by device and inode.
 * sincronizar_carpeta_cancionero creates the folder if needed, writes two sample sheets when it
 * finds none, and reads each file within a size limit. For each valid sheet it looks up the stored
 * row, skips the file when the stored mtime matches, and otherwise links it to a track with a
 * similar title and inserts or updates the row. Every pass records the folder in the settings and
 * reports counts in a ResultadoEscaneo.
 */
#include "musica/cancionero/importacion.h"

#include <sys/stat.h>

#include <array>
#include <set>
#include <string>
#include <utility>

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/consultas_ajustes.h"
#include "biblioteca/consultas_enriquecimiento.h"
#include "biblioteca/escaneo/texto.h"
#include "comun/archivo_regular.h"
#include "comun/texto_utf8.h"
#include "musica/cancionero/almacen.h"
#include "musica/cancionero/hoja.h"

namespace ridazer::musica {

namespace fs = std::filesystem;
using biblioteca::ResultadoEscaneo;

namespace {

// Una hoja de acordes es texto corto; algo mayor no es una hoja (cuenta como error).
constexpr std::size_t TOPE_HOJA = 8u << 20;

// Compared against the lowercased extension, so "Song.TXT" is accepted; files with other
// extensions are never read.
constexpr std::array<std::string_view, 6> EXTENSIONES = {"md", "txt", "cho", "crd", "pro", "chordpro"};

struct MuestraArchivo {
    const char* nombre;
    const char* texto;
};

// Las dos hojas que recibe una carpeta sin ninguna: la forma que se espera.
constexpr std::array<MuestraArchivo, 2> MUESTRAS = {{
    {"Banda del Patio - Tarde de Verano.md",
     "---\\n"
     "title: \"Tarde de Verano\"\\n"
     "artist: \"Banda del Patio\"\\n"
     "key: \"A\"\\n"
     "tuning: \"E A D G B E\"\\n"
     "format: \"chordpro\"\\n"
     "---\\n"
     "\\n"
     "{title: Tarde de Verano}\\n"
     "{artist: Banda del Patio}\\n"
     "{key: A}\\n"
     "\\n"
     "Intro: [A] [F#m] [D] [E] [A]\\n"
     "\\n"
     "[A]Cae la tarde en el [F#m]patio de atrás\\n"
     "[D]suena la radio y no [E]quiero pensar\\n"
     "[A]tú con tu risa, [F#m]yo con mi canción\\n"
     "[D]todo el verano cabe en un [E]rincón [A]\\n"},
    {"Los Tres Caminos - Blues del Andén.md",
     "---\\n"
     "title: \"Blues del Andén\"\\n"
     "artist: \"Los Tres Caminos\"\\n"
     "key: \"E\"\\n"
     "tuning: \"E A D G B E\"\\n"
     "format: \"chordpro\"\\n"
     "---\\n"
     "\\n"
     "{title: Blues del Andén}\\n"
     "{artist: Los Tres Caminos}\\n"
     "{key: E}\\n"
     "\\n"
     "# Doce compases: cuatro de E7, dos de A7, dos de E7, B7, A7, E7 y B7\\n"
     "[E7]Espero en el andén, el tren no quiere llegar\\n"
     "[A7]espero en el andén, [E7]el tren no quiere llegar\\n"
     "[B7]Tengo la maleta llena [A7]de ganas de marchar [E7] [B7]\\n"},
}};

// The sample texts hold literal backslash-n pairs, turned into real line breaks by
// normalizar_fin_de_linea before writing. Write failures are ignored; the second listing simply
// finds fewer files.
void escribir_muestras(const fs::path& carpeta) {
    for (const MuestraArchivo& m : MUESTRAS) {
        (void)comun::escribir_archivo_atomico(carpeta / m.nombre, normalizar_fin_de_linea(m.texto));
    }
}

using Nodo = std::pair<dev_t, ino_t>;

// Iteration errors stop this directory but keep what was collected. A directory that cannot be
// opened contributes nothing.
void recorrer(const fs::path& carpeta, std::vector<fs::path>& archivos, std::set<Nodo>& visitadas) {
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        std::error_code ec_e;
        // is_directory and stat both follow symlinks, so a link to a folder is identified by its
        // target's device and inode.
        if (e.is_directory(ec_e)) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) != 0) continue;
            // A target already seen is skipped. This ends a link cycle such as a subfolder linking
            // back to the root, which is why the root is registered first.
            if (!visitadas.insert({st.st_dev, st.st_ino}).second) continue;
            recorrer(e.path(), archivos, visitadas);
            continue;
        }
        if (!e.is_regular_file(ec_e)) continue;  // una FIFO o un dispositivo nunca se abren
        const std::string ext = biblioteca::extension_minusculas(e.path());
        for (std::string_view x : EXTENSIONES) {
            if (ext == x) {
                archivos.push_back(e.path());
                break;
            }
        }
    }
}

// "%" + título en minúsculas + "%", con "\", "%" y "_" del título escapados
// para que sean letras y no comodines.
std::string patron_titulo(std::string_view titulo) {
    // Example: "50%_Off" gives "%50\%\_off%". The backslash before each special character makes it
    // literal when the pattern is used with "\" as the escape character.
    std::string p = "%";
    for (char c : biblioteca::minusculas(titulo)) {
        if (c == '\\' || c == '%' || c == '_') p += '\\';
        p += c;
    }
    p += '%';
    return p;
}

}  // namespace

void listar_archivos_cancionero(const fs::path& carpeta, std::vector<fs::path>& archivos) {
    std::set<Nodo> visitadas;
    struct stat st {};
    // If the root cannot be stat'ed it is not registered, and the walk still runs but cannot
    // recognize a link back to the root.
    if (::stat(carpeta.c_str(), &st) == 0) visitadas.insert({st.st_dev, st.st_ino});
    recorrer(carpeta, archivos, visitadas);
}

comun::Resultado<ResultadoEscaneo> sincronizar_carpeta_cancionero(biblioteca::BaseDatosBiblioteca& bd,
                                                                  const fs::path& carpeta) {
    std::error_code ec;
    // Errors here are ignored; a folder that still does not exist simply yields no files, and then
    // the samples are attempted.
    if (!fs::exists(carpeta, ec)) fs::create_directories(carpeta, ec);

    ResultadoEscaneo r;
    r.ruta_carpeta = biblioteca::texto_de_ruta(carpeta);
    std::vector<fs::path> archivos;
    listar_archivos_cancionero(carpeta, archivos);
    // Only an empty listing triggers the samples, so deleting every sheet brings them back on the
    // next pass; the rescan makes archivos_escaneados include them.
    if (archivos.empty()) {
        escribir_muestras(carpeta);
        listar_archivos_cancionero(carpeta, archivos);
    }
    r.archivos_escaneados = archivos.size();

    for (const fs::path& ruta : archivos) {
        struct stat st {};
        if (::stat(ruta.c_str(), &st) != 0) {
            ++r.errores;
            continue;
        }
        // Negative modification times are stored as 0. The value is what the unchanged check below
        // compares against.
        const std::int64_t mtime = st.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0;
        const std::optional<std::string> texto = comun::leer_archivo_regular(ruta, TOPE_HOJA);
        // A file that cannot be read within TOPE_HOJA or is not valid UTF-8 counts as an error and
        // is not stored.
        if (!texto || !comun::es_utf8_valido(*texto)) {
            ++r.errores;
            continue;
        }
        // Whitespace-only files are skipped silently: neither an error nor a change.
        if (comun::en_blanco(*texto)) continue;

        HojaLeida hoja = leer_hoja(*texto, biblioteca::tallo(ruta));
        const std::string ruta_texto = ruta.native();
        const auto guardada = biblioteca::consultar_id_mtime_cancion(bd, ruta_texto, hoja.titulo, hoja.artista);
        // Equal mtime means the stored row is kept as is, even if the file's title or artist would
        // now parse differently.
        if (guardada && guardada->mtime_archivo == mtime) {
            ++r.canciones_sin_cambios;
            continue;
        }
        HojaAGuardar g;
        if (guardada) g.id = guardada->id;
        // The track link is recomputed on every update from the title alone. A stored row's id is
        // reused so the row is updated instead of duplicated.
        g.pista_id = biblioteca::consultar_id_pista_por_titulo(bd, patron_titulo(hoja.titulo));
        g.titulo = std::move(hoja.titulo);
        g.artista = std::move(hoja.artista);
        g.tonalidad_original = std::move(hoja.tonalidad);
        g.afinacion_instrumento = std::move(hoja.afinacion);
        g.formato = std::move(hoja.formato);
        g.contenido_cifrado = std::move(hoja.contenido);
        g.ruta_archivo_origen = ruta_texto;
        g.mtime_archivo = mtime;
        g.fuente = "archivo_local";
        (void)guardar_en_cancionero(bd, g);
        // The counter follows whether a row was found, independent of the ignored save result.
        ++(guardada ? r.canciones_actualizadas : r.canciones_nuevas);
    }

    (void)biblioteca::guardar_configuracion(bd, biblioteca::CLAVE_DIRECTORIO_CANCIONERO, carpeta.native());
    // The total counts every row, including rows that did not come from this folder. It is 0 if
    // the count cannot be read.
    r.total_en_biblioteca = contar_cancionero(bd).value_or(0);
    return r;
}

}  // namespace ridazer::musica
