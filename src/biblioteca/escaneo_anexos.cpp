/*
 * Finds the files that accompany audio in a folder: a cover image and an artist photo chosen by
 * keywords in image stems, embedded cover art copied into a cache folder, a descriptive text taken
 * from .nfo, .txt or .diz files, and per-track lyrics from a sibling .lrc file or the tag. Every
 * folder walk goes through recorrer, which visits entries in filesystem order, so among equal
 * candidates the listing order decides. buscar_caratula_carpeta falls back to art subfolders and,
 * for disc folders, to the parent folder's cover.
 */
#include "biblioteca/escaneo_anexos.h"

#include <array>
#include <fstream>
#include <system_error>

#include "biblioteca/claves_texto.h"
#include "biblioteca/escaneo_texto.h"
#include "biblioteca/extractor_metadatos.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;

namespace {

template <size_t N>
bool contiene_alguna(std::string_view texto, const std::array<std::string_view, N>& palabras) {
    for (auto p : palabras)
        if (contiene(texto, p)) return true;
    return false;
}

constexpr std::array<std::string_view, 7> PALABRAS_CARATULA = {"artboard", "front",    "cover",  "folder",
                                                              "tapa",     "albumart", "artwork"};
constexpr std::array<std::string_view, 2> PALABRAS_PREFERIDAS = {"artboard", "front"};
constexpr std::array<std::string_view, 4> PALABRAS_INTERPRETE = {"artist", "band", "fanart", "grupo"};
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
    // The error_code overloads turn an unreadable folder, or an error while advancing, into the
    // end of the walk rather than an exception.
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec), fin;
    for (; !ec && it != fin; it.increment(ec)) {
        if (!f(*it)) return;
    }
}

// With the error_code overload an entry whose type cannot be read counts as not a regular file and
// is skipped.
bool es_archivo(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec);
}

bool es_carpeta(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec);
}

// An image whose stem holds one of the art-folder words wins at once and stops the walk; otherwise
// the first image listed is used.
std::optional<std::string> caratula_de_carpeta_arte(const fs::path& sub) {
    std::optional<std::string> primera;
    std::optional<std::string> elegida;
    recorrer(sub, [&](const fs::directory_entry& e) {
        if (!es_archivo(e) || !es_imagen(e.path())) return true;
        std::string t = tallo_minusculas(e.path());
        if (contiene_alguna(t, PALABRAS_EN_CARPETA_ARTE)) {
            elegida = texto_de_ruta(e.path());
            return false;
        }
        if (!primera) primera = texto_de_ruta(e.path());
        return true;
    });
    return elegida ? elegida : primera;
}

// Nada si no se puede leer o pasa de `tope` bytes.
std::optional<std::vector<uint8_t>> leer_entero(const fs::path& ruta, size_t tope) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    std::vector<uint8_t> datos;
    char bloque[65536];
    // Reads in 64 KiB blocks and never asks for more than the bytes left before tope, so datos
    // never grows past tope.
    while (datos.size() < tope) {
        f.read(bloque, static_cast<std::streamsize>(std::min(sizeof bloque, tope - datos.size())));
        std::streamsize n = f.gcount();
        if (n <= 0) break;
        datos.insert(datos.end(), bloque, bloque + n);
    }
    if (f.bad()) return std::nullopt;
    // Having exactly tope bytes is accepted only if the stream is then at end; example: with the 8
    // MiB limit a file of exactly 8 MiB is returned and one a byte longer gives nothing.
    if (datos.size() >= tope && f.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return datos;
}

// Los primeros `tope` bytes del archivo (o todos si es menor).
std::optional<std::vector<uint8_t>> leer_prefijo(const fs::path& ruta, size_t tope) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    // Allocates tope bytes up front and shrinks to what was read; a shorter file only sets failbit
    // and eofbit, not badbit, so its bytes are still returned.
    std::vector<uint8_t> datos(tope);
    f.read(reinterpret_cast<char*>(datos.data()), static_cast<std::streamsize>(tope));
    if (f.bad()) return std::nullopt;
    datos.resize(static_cast<size_t>(f.gcount()));
    return datos;
}

// Any text holding both '[' and ']' anywhere counts as time-synchronized, for example one with
// "[00:12.00]" stamps.
bool corchetes(std::string_view texto) { return contiene(texto, "[") && contiene(texto, "]"); }

// Un texto de historia mayor que esto no es una historia: se leen solo sus
// primeros bytes (el resultado queda en 3.000 bytes de todos modos).
constexpr size_t TOPE_LECTURA_HISTORIA = 1 << 20;
// Whole .lrc files are read up to 8 MiB; larger ones yield no lyrics text.
constexpr size_t TOPE_LRC = 8 << 20;
constexpr size_t TOPE_HISTORIA = 3000;
// Trimmed texts of 19 bytes or fewer are skipped as too short.
constexpr size_t MINIMO_HISTORIA = 19;

}  // namespace

// Images with a cover word, or a stem exactly "album", replace an earlier pick only when they also
// contain "artboard" or "front", so the first pick stands unless a preferred image follows. An
// image with none of these words becomes the cover only while nothing has been picked.
ImagenesCarpeta buscar_caratula_carpeta(const fs::path& carpeta) {
    ImagenesCarpeta r;
    recorrer(carpeta, [&](const fs::directory_entry& e) {
        if (!es_archivo(e) || !es_imagen(e.path())) return true;
        std::string t = tallo_minusculas(e.path());
        if (contiene_alguna(t, PALABRAS_CARATULA) || t == "album") {
            if (!r.caratula || contiene_alguna(t, PALABRAS_PREFERIDAS)) r.caratula = texto_de_ruta(e.path());
        } else if (contiene_alguna(t, PALABRAS_INTERPRETE)) {
            if (!r.foto_interprete) r.foto_interprete = texto_de_ruta(e.path());
        } else if (!r.caratula) {
            r.caratula = texto_de_ruta(e.path());
        }
        return true;
    });
    // Second pass over subfolders whose lowercased name contains an art word; because "art" and
    // "cd" match as substrings, names like "Artwork" or "CD1" qualify.
    if (!r.caratula) {
        recorrer(carpeta, [&](const fs::directory_entry& e) {
            if (!es_carpeta(e)) return true;
            std::string n = minusculas(nombre_de_ruta(e.path()));
            if (!contiene_alguna(n, PALABRAS_CARPETA_ARTE)) return true;
            r.caratula = caratula_de_carpeta_arte(e.path());
            // Returning false once a cover is found stops the walk; a matching subfolder without
            // images lets it go on to the next one.
            return !r.caratula.has_value();
        });
    }
    // A folder named like "CD1" or "Disc 2" takes its parent's cover through a recursive search;
    // only caratula is carried over, not the artist photo.
    if (!r.caratula) {
        std::string n = minusculas(nombre_de_ruta(carpeta));
        if (empieza_con(n, "cd") || empieza_con(n, "disc"))
            if (auto padre = carpeta_padre(carpeta)) r.caratula = buscar_caratula_carpeta(*padre).caratula;
    }
    return r;
}

// Tries each file in order until one yields embedded art that can be written; the bytes are always
// stored as <id_album>.jpg in carpeta_cache, and a failed write moves on to the next file with the
// same destination.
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
        // Errors are ignored here; if the folder cannot be created the ofstream fails to open and
        // the loop moves on.
        fs::create_directories(carpeta_cache, ec);
        fs::path destino = carpeta_cache / (id_album + ".jpg");
        {
            std::ofstream f(destino, std::ios::binary | std::ios::trunc);
            if (!f) continue;
            f.write(reinterpret_cast<const char*>(datos->data()), static_cast<std::streamsize>(datos->size()));
            f.close();
            if (!f) continue;
        }
        return texto_de_ruta(destino);
    }
    return std::nullopt;
}

// Each accepted text overwrites historia, and the walk stops at the first preferred one (.nfo, or
// a stem with "info", "album", "desc" or "bio"); without one, the last acceptable file listed
// wins. Stems hinting at checksums or CUE sheets are never read.
std::optional<std::string> historia_de_carpeta(const fs::path& carpeta) {
    std::optional<std::string> historia;
    recorrer(carpeta, [&](const fs::directory_entry& e) {
        if (!es_archivo(e)) return true;
        std::string ext = extension_minusculas(e.path());
        if (ext != "nfo" && ext != "txt" && ext != "diz") return true;
        std::string t = tallo_minusculas(e.path());
        if (contiene(t, "cue") || contiene(t, "checksum") || contiene(t, "md5") || contiene(t, "sha")) return true;
        auto bytes = leer_prefijo(e.path(), TOPE_LECTURA_HISTORIA);
        if (!bytes) return true;
        std::string_view crudo(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        std::string texto = es_utf8_valido(crudo) ? std::string(crudo) : bytes_a_ascii(crudo);
        std::string_view recortado = recortar(texto);
        if (recortado.size() <= MINIMO_HISTORIA) return true;
        // Cuts at 3,000 bytes, stepping back while the byte at the cut is a UTF-8 continuation
        // byte (10xxxxxx) so no character is split; example: if byte 3000 is the second byte of
        // "é", the cut moves to 2999 and "é" is dropped whole.
        if (recortado.size() > TOPE_HISTORIA) {
            size_t corte = TOPE_HISTORIA;
            while (corte > 0 && (static_cast<unsigned char>(recortado[corte]) & 0xC0) == 0x80) --corte;
            recortado = recortado.substr(0, corte);
        }
        std::string nombre = nombre_de_ruta(e.path());
        if (nombre.empty()) nombre = "info.txt";
        // The note names the source file, with "info.txt" when the name is empty or not valid
        // text.
        historia = std::string(recortado) + "\n\n[Información extraída del disco local: " + nombre + "]";
        bool preferida = ext == "nfo" || contiene(t, "info") || contiene(t, "album") || contiene(t, "desc") ||
                         contiene(t, "bio");
        return !preferida;
    });
    return historia;
}

// Example: "01 Intro.flac" gives "01 Intro.lrc"; a path without an extension gets ".lrc" appended.
fs::path ruta_lrc(const fs::path& archivo_audio) {
    fs::path r = archivo_audio;
    r.replace_extension(".lrc");
    return r;
}

// An existing .lrc takes precedence over the tag even when it cannot be read or is not UTF-8, in
// which case only ruta_lrc_local is set. If status itself fails, the lyrics come from the tag.
LetraPista letra_de_pista(const fs::path& archivo_audio, const std::optional<std::string>& letra_etiqueta) {
    LetraPista r;
    fs::path lrc = ruta_lrc(archivo_audio);
    std::error_code ec;
    fs::file_status estado = fs::status(lrc, ec);
    if (!ec && fs::exists(estado)) {
        r.ruta_lrc_local = texto_de_ruta(lrc);
        auto bytes = leer_entero(lrc, TOPE_LRC);
        if (bytes) {
            std::string_view texto(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            if (es_utf8_valido(texto)) {
                r.letra_original = std::string(texto);
                r.lrc_sincronizado = corchetes(texto);
            }
        }
        return r;
    }
    if (letra_etiqueta) {
        r.letra_original = *letra_etiqueta;
        r.lrc_sincronizado = corchetes(*letra_etiqueta);
    }
    return r;
}

}  // namespace ridazer::biblioteca
