/*
 * Finds the material that sits around a folder's audio files and hands each piece back as optional
 * text or paths. Images are chosen by lowercase file-stem keywords and checked in three stages:
 * the folder's own images, then art-named subfolders, then the parent of a "cd"/"disc" folder. An
 * embedded cover is copied into a cache file keyed by album id. A story text is taken from a short
 * .nfo/.txt/.diz, and lyrics from a sibling .lrc or the tag. The last function looks up a stored
 * cover path in SQLite.
 */
#include "biblioteca/escaneo/anexos.h"
#include "comun/archivo_regular.h"
#include "comun/texto_utf8.h"

#include <array>
#include <system_error>

#include "biblioteca/claves_texto.h"
#include "biblioteca/escaneo/texto.h"
#include "biblioteca/extractor_metadatos.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;

namespace {

// Returns true as soon as any keyword is found by `contiene`. An empty keyword list yields false.
template <size_t N>
bool contiene_alguna(std::string_view texto, const std::array<std::string_view, N>& palabras) {
    for (auto p : palabras)
        if (contiene(texto, p)) return true;
    return false;
}

constexpr std::array<std::string_view, 7> PALABRAS_CARATULA = {"artboard", "front",    "cover",  "folder",
                                                              "tapa",     "albumart", "artwork"};
// A stem containing one of these words can replace a cover already chosen. The other cover words
// cannot.
constexpr std::array<std::string_view, 2> PALABRAS_PREFERIDAS = {"artboard", "front"};
constexpr std::array<std::string_view, 4> PALABRAS_INTERPRETE = {"artist", "band", "fanart", "grupo"};
// Checked as substrings of the lowercase folder name, so "Artwork" qualifies through "art".
constexpr std::array<std::string_view, 5> PALABRAS_CARPETA_ARTE = {"cover", "art", "scan", "cd", "disco"};
constexpr std::array<std::string_view, 6> PALABRAS_EN_CARPETA_ARTE = {"artboard", "front", "cover",
                                                                     "folder",   "tapa",  "00"};

bool es_imagen(const fs::path& ruta) {
    std::string ext = extension_minusculas(ruta);
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp";
}

// Recorre las entradas de una carpeta en el orden del sistema de archivos; las
// que no se pueden leer se saltan. `f` devuelve falso para terminar.
template <class F>
void recorrer(const fs::path& carpeta, F&& f) {
    // The error_code overloads end the walk on any iteration error instead of throwing. If the
    // constructor fails, the loop body never runs.
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec), fin;
    for (; !ec && it != fin; it.increment(ec)) {
        if (!f(*it)) return;
    }
}

std::vector<fs::directory_entry> listar(const fs::path& carpeta) {
    std::vector<fs::directory_entry> v;
    recorrer(carpeta, [&](const fs::directory_entry& e) {
        v.push_back(e);
        return true;
    });
    return v;
}

// A status error reads as "not a regular file" rather than throwing.
bool es_archivo(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec);
}

bool es_carpeta(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec);
}

// Stops at the first image whose stem has a keyword; otherwise returns the first image seen. For
// example, "scan1.png" then "00_front.jpg" gives "00_front.jpg", while "scan1.png" then
// "scan2.png" gives "scan1.png".
std::optional<std::string> caratula_de_carpeta_arte(const fs::path& sub) {
    std::optional<std::string> primera;
    std::optional<std::string> elegida;
    recorrer(sub, [&](const fs::directory_entry& e) {
        if (!es_archivo(e) || !es_imagen(e.path())) return true;
        std::string t = tallo_minusculas(e.path());
        if (contiene_alguna(t, PALABRAS_EN_CARPETA_ARTE)) {
            elegida = e.path().native();
            return false;
        }
        if (!primera) primera = e.path().native();
        return true;
    });
    return elegida ? elegida : primera;
}

// Both brackets anywhere in the text mark the lyrics as synchronized.
bool corchetes(std::string_view texto) { return contiene(texto, "[") && contiene(texto, "]"); }

// Un texto de historia mayor que esto no es una historia: se leen solo sus
// primeros bytes (el resultado queda en 3.000 bytes de todos modos).
constexpr size_t TOPE_LECTURA_HISTORIA = 1 << 20;
// Lyrics files are read up to this size.
constexpr size_t TOPE_LRC = 8 << 20;
constexpr size_t TOPE_HISTORIA = 3000;
// A trimmed text of this many bytes or fewer is not taken as a story.
constexpr size_t MINIMO_HISTORIA = 19;

}  // namespace

ImagenesCarpeta buscar_caratula_carpeta(const fs::path& carpeta) {
    return buscar_caratula_carpeta(carpeta, listar(carpeta));
}

// Order decides ties. With "a.jpg" then "cover.jpg", the cover stays "a.jpg" because "cover" is
// not a preferred word; "front.jpg" would replace it. Among artist images, only the first one
// counts.
ImagenesCarpeta buscar_caratula_carpeta(const fs::path& carpeta, const std::vector<fs::directory_entry>& entradas) {
    ImagenesCarpeta r;
    for (const auto& e : entradas) {
        if (!es_archivo(e) || !es_imagen(e.path())) continue;
        std::string t = tallo_minusculas(e.path());
        if (contiene_alguna(t, PALABRAS_CARATULA) || t == "album") {
            if (!r.caratula || contiene_alguna(t, PALABRAS_PREFERIDAS)) r.caratula = e.path().native();
        } else if (contiene_alguna(t, PALABRAS_INTERPRETE)) {
            if (!r.foto_interprete) r.foto_interprete = e.path().native();
        } else if (!r.caratula) {
            r.caratula = e.path().native();
        }
    }
    // Only reached when no image in the folder itself qualified. The first art subfolder that
    // yields any image wins.
    if (!r.caratula) {
        for (const auto& e : entradas) {
            if (!es_carpeta(e)) continue;
            std::string n = a_minusculas(nombre_de_ruta(e.path()));
            if (!contiene_alguna(n, PALABRAS_CARPETA_ARTE)) continue;
            r.caratula = caratula_de_carpeta_arte(e.path());
            if (r.caratula) break;
        }
    }
    // A folder such as "CD1" or "Disc 2" borrows the parent's cover by running the whole search
    // again on the parent. Only the cover is taken, not the artist photo.
    if (!r.caratula) {
        std::string n = a_minusculas(nombre_de_ruta(carpeta));
        if (empieza_con(n, "cd") || empieza_con(n, "disc"))
            if (auto padre = carpeta_padre(carpeta)) r.caratula = buscar_caratula_carpeta(*padre).caratula;
    }
    return r;
}

std::optional<std::string> guardar_caratula_incrustada(const std::string& id_album,
                                                       const std::vector<fs::path>& archivos,
                                                       const fs::path& carpeta_cache) {
    const fs::path* anterior = nullptr;
    for (const auto& archivo : archivos) {
        // Las pistas de una hoja CUE comparten archivo: se mira una sola vez.
        if (anterior && *anterior == archivo) continue;
        anterior = &archivo;
        auto datos = extraer_caratula_incrustada(archivo);
        if (!datos) continue;
        std::error_code ec;
        // A failure here is ignored; the write below then fails, and the next file is tried.
        fs::create_directories(carpeta_cache, ec);
        fs::path destino = carpeta_cache / (id_album + ".jpg");
        std::string_view bytes(reinterpret_cast<const char*>(datos->data()), datos->size());
        // La misma imagen ya guardada no se reescribe; una nueva entra por un
        // temporal renombrado, así nadie lee nunca una carátula a medias.
        auto guardada = comun::leer_archivo_regular(destino, bytes.size());
        // If the stored file already holds the same bytes, nothing is written. If the write fails,
        // the loop moves on to the next file instead of returning.
        if (!(guardada && *guardada == bytes) && !comun::escribir_archivo_atomico(destino, bytes)) continue;
        return destino.native();
    }
    return std::nullopt;
}

std::optional<std::string> historia_de_carpeta(const fs::path& carpeta) {
    return historia_de_carpeta(listar(carpeta));
}

namespace {

struct Historia {
    std::string texto;
    // True for names that look like descriptions; such a file ends the folder search.
    bool preferida;
};

// Sin el carácter que un corte dejó a medias al final (sus primeros bytes).
std::string_view sin_caracter_final_incompleto(std::string_view s) {
    std::size_t i = s.size(), continuaciones = 0;
    // Steps back over at most three trailing continuation bytes (10xxxxxx) to reach the lead byte.
    while (i > 0 && continuaciones < 3 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuaciones;
    }
    // The text is nothing but continuation bytes, so it is returned untouched.
    if (i == 0) return s;
    const auto inicio = static_cast<unsigned char>(s[i - 1]);
    // The lead byte's high bits give the sequence length. For "ab" followed by E2 82, there is one
    // continuation and the length is 3, which exceeds 2, so "ab" is returned. For E2 82 AC the
    // sequence is complete and the text is kept.
    const std::size_t largo = inicio >= 0xF0 ? 4 : inicio >= 0xE0 ? 3 : inicio >= 0xC0 ? 2 : 1;
    return largo > continuaciones + 1 ? s.substr(0, i - 1) : s;
}

// La historia que da un archivo de la carpeta, si es una fuente válida.
std::optional<Historia> historia_de_archivo(const fs::directory_entry& e) {
    if (!es_archivo(e)) return std::nullopt;
    std::string ext = extension_minusculas(e.path());
    if (ext != "nfo" && ext != "txt" && ext != "diz") return std::nullopt;
    std::string t = tallo_minusculas(e.path());
    // These are substring tests, so any stem containing "sha" or "md5" is rejected as a checksum
    // or cue listing.
    if (contiene(t, "cue") || contiene(t, "checksum") || contiene(t, "md5") || contiene(t, "sha")) return std::nullopt;
    auto bytes = comun::leer_prefijo_archivo_regular(e.path(), TOPE_LECTURA_HISTORIA);
    if (!bytes) return std::nullopt;
    std::string_view crudo = *bytes;
    // Un archivo más largo que el tope llega cortado, quizá dentro de un
    // carácter: ese resto no hace pasar todo el texto por ASCII.
    if (crudo.size() >= TOPE_LECTURA_HISTORIA) crudo = sin_caracter_final_incompleto(crudo);
    std::string texto = comun::es_utf8_valido(crudo) ? std::string(crudo) : bytes_a_ascii(crudo);
    std::string_view recortado = recortar(texto);
    if (recortado.size() <= MINIMO_HISTORIA) return std::nullopt;
    if (recortado.size() > TOPE_HISTORIA) {
        size_t corte = TOPE_HISTORIA;
        while (corte > 0 && (static_cast<unsigned char>(recortado[corte]) & 0xC0) == 0x80) --corte;
        recortado = recortado.substr(0, corte);
    }
    std::string nombre = nombre_de_ruta(e.path());
    if (nombre.empty()) nombre = "info.txt";
    bool preferida =
        ext == "nfo" || contiene(t, "info") || contiene(t, "album") || contiene(t, "desc") || contiene(t, "bio");
    // The source file name is appended, so the stored story says where it came from.
    return Historia{std::string(recortado) + "\n\n[Información extraída del disco local: " + nombre + "]",
                    preferida};
}

}  // namespace

// Keeps the last valid story but stops at the first preferred one. For "readme.txt", "info.nfo",
// "x.txt", the result is info.nfo's text.
std::optional<std::string> historia_de_carpeta(const std::vector<fs::directory_entry>& entradas) {
    std::optional<std::string> historia;
    for (const auto& e : entradas) {
        auto h = historia_de_archivo(e);
        if (!h) continue;
        historia = std::move(h->texto);
        if (h->preferida) break;
    }
    return historia;
}

// "song.flac" becomes "song.lrc"; a path with no extension gets ".lrc" appended.
fs::path ruta_lrc(const fs::path& archivo_audio) {
    fs::path r = archivo_audio;
    r.replace_extension(".lrc");
    return r;
}

LetraPista letra_de_pista(const fs::path& archivo_audio, const std::optional<std::string>& letra_etiqueta,
                          const std::unordered_set<std::string>* archivos_carpeta) {
    LetraPista r;
    fs::path lrc = ruta_lrc(archivo_audio);
    bool existe = false;
    if (archivos_carpeta) {
        // The set must hold exactly the native form of the .lrc path for it to count.
        existe = archivos_carpeta->count(lrc.native()) > 0;
    } else {
        std::error_code ec;
        fs::file_status estado = fs::status(lrc, ec);
        existe = !ec && fs::exists(estado);
    }
    // When the .lrc exists, its path is recorded and tag lyrics are ignored, even if the file is
    // unreadable or not valid UTF-8.
    if (existe) {
        r.ruta_lrc_local = lrc.native();
        auto texto = comun::leer_archivo_regular(lrc, TOPE_LRC);
        if (texto && comun::es_utf8_valido(*texto)) {
            r.lrc_sincronizado = corchetes(*texto);
            r.letra_original = std::move(*texto);
        }
        return r;
    }
    if (letra_etiqueta) {
        r.letra_original = *letra_etiqueta;
        r.lrc_sincronizado = corchetes(*letra_etiqueta);
    }
    return r;
}

namespace {

// Looks only at the first row. A non-text column, an empty path or a missing file gives nothing.
std::optional<std::string> caratula_existente(lib::sqlite::Sentencia& st) {
    auto paso = st.paso();
    if (!paso || !*paso || st.tipo(0) != lib::sqlite::TipoColumna::Texto) return std::nullopt;
    std::string ruta = st.texto(0);
    std::error_code ec;
    if (ruta.empty() || !fs::exists(fs::path(ruta), ec)) return std::nullopt;
    return ruta;
}

}  // namespace

std::optional<std::string> buscar_ruta_caratula(lib::sqlite::Conexion& conexion, std::string_view artista,
                                                std::string_view titulo) {
    const std::string t(recortar(titulo));
    const std::string a(recortar(artista));
    // The patterns match any title containing the trimmed text. For example, "Abbey Road" matches
    // "Abbey Road (Remastered)".
    const std::string t_like = "%" + t + "%";
    const std::string a_like = "%" + a + "%";
    {
        // With the LEFT JOIN, an empty artist (?3 = '') matches any album, including one with no
        // interpreter row.
        auto st = conexion.preparar(
            "SELECT albumes.ruta_caratula FROM albumes LEFT JOIN interpretes ON albumes.interprete_id = interpretes.id "
            "WHERE (albumes.titulo = ?1 OR albumes.titulo LIKE ?2) "
            "AND (interpretes.nombre = ?3 OR interpretes.nombre LIKE ?4 OR ?3 = '') "
            "AND albumes.ruta_caratula IS NOT NULL AND albumes.ruta_caratula <> '' LIMIT 1");
        if (!st) return std::nullopt;
        // If binding fails or the path found is unusable, the title-only query below is tried.
        if (st->vincular(1, t) && st->vincular(2, t_like) && st->vincular(3, a) && st->vincular(4, a_like))
            if (auto r = caratula_existente(*st)) return r;
    }
    auto st = conexion.preparar(
        "SELECT ruta_caratula FROM albumes WHERE (titulo = ?1 OR titulo LIKE ?2) "
        "AND ruta_caratula IS NOT NULL AND ruta_caratula <> '' LIMIT 1");
    if (!st) return std::nullopt;
    // Title only; interpreter is ignored here.
    if (st->vincular(1, t) && st->vincular(2, t_like)) return caratula_existente(*st);
    return std::nullopt;
}

}  // namespace ridazer::biblioteca
