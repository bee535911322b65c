/*
 * Builds MetadatosExtraidos for one audio file in layers: stream properties and tags from a FLAC
 * header reader, TagLib or libavformat, then gaps filled from the folder's CUE sheet, the file
 * stem and the names of enclosing folders, with fixed fallbacks for artist, album and duration.
 * Every tag from any reader passes through mapear_etiqueta after clave_de normalizes its key, so
 * branch order and overwrite rules there decide which value sticks. Embedded cover extraction
 * follows its own chain: FLAC PICTURE blocks, then TagLib, then libavformat for regular files.
 * HojasCarpeta lets callers share one parsed CUE summary across files of a folder.
 */
#include "biblioteca/extractor_metadatos.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "biblioteca/claves_texto.h"
#include "biblioteca/escaneo/texto.h"
#include "biblioteca/extractor_metadatos_flac.h"
#include "biblioteca/parser_cue.h"
#include "comun/archivo_regular.h"
#include "comun/texto_ascii.h"
#include "lib/ffmpeg/metadatos_ffmpeg.h"
#include "lib/taglib/etiquetas_taglib.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- números

std::optional<uint32_t> leer_u32(std::string_view s) {
    // from_chars rejects signs, spaces, trailing text and values past the uint32 range; the whole
    // view must be consumed.
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Lectura estricta de un flotante de 32 bits: signo opcional, dígitos y a lo
// sumo un punto con al menos un dígito.
std::optional<float> leer_f32(std::string_view s) {
    // The pre-check lets strtof see only a sign, digits and one dot, so "inf", "1e3" or " 1" are
    // rejected while "-.5" and "5." pass.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digitos = 0, puntos = 0;
    for (size_t j = i; j < s.size(); ++j) {
        if (es_digito_ascii(s[j]))
            ++digitos;
        else if (s[j] == '.')
            ++puntos;
        else
            return std::nullopt;
    }
    if (digitos == 0 || puntos > 1) return std::nullopt;
    // strtof needs a NUL-terminated string, which a string_view does not guarantee.
    std::string copia(s);
    char* fin = nullptr;
    float v = std::strtof(copia.c_str(), &fin);
    if (fin != copia.c_str() + copia.size()) return std::nullopt;
    return v;
}

bool cuatro_digitos(std::string_view s) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (!es_digito_ascii(c)) return false;
    return true;
}

// ---------------------------------------------------------------- nombres

// Nombres que no dicen nada de intérprete ni álbum. (La lista de alias de
// intérpretes y las palabras marca de carpeta se dejan vacías.)
constexpr std::array<std::string_view, 14> CARPETAS_GENERICAS = {
    "mp3",  "wav",     "flac",     "music",    "audio",     "scans",    "musica",
    "covers", "música", "artwork", "descarga", "incoming", "descargas", "downloads"};

constexpr std::array<std::string_view, 0> MARCAS_CARPETA_ARTISTA = {};

std::string nombre_recortado(const fs::path& p) { return std::string(recortar(nombre_de_ruta(p))); }

// Removes the prefix as many times as it repeats: "cdcd1" with "cd" gives "1"; the empty check
// keeps an empty prefix from looping forever.
std::string_view quitar_iniciales(std::string_view s, std::string_view prefijo) {
    while (!prefijo.empty() && empieza_con(s, prefijo)) s.remove_prefix(prefijo.size());
    return s;
}

// ---------------------------------------------------------------- etiquetas

bool es_extension_sin_perdida(std::string_view ext) {
    // The array has 12 slots for 11 names; the remaining slot is an empty view, which the empty
    // check never matches.
    static constexpr std::array<std::string_view, 12> lista = {
        "wv", "wav", "aif", "dsf", "dff", "caf", "flac", "alac", "wave", "aiff", "aifc"};
    for (auto e : lista)
        if (!e.empty() && e == ext) return true;
    return false;
}

enum class Familia { PcmLe, PcmBe, Aac, Flac, WavPack, Alac, Otro };

// Only Otro derives the label from the extension: "ape" gives "APE", and lossless is decided by
// es_extension_sin_perdida. PcmLe is labelled "CAF PCM" only for .caf files.
void fijar_formato(MetadatosExtraidos& m, Familia f, const std::string& ext) {
    switch (f) {
        case Familia::PcmLe:
            m.formato = ext == "caf" ? "CAF PCM" : "WAV PCM";
            m.sin_perdida = true;
            break;
        case Familia::PcmBe:
            m.formato = "AIFF PCM";
            m.sin_perdida = true;
            break;
        case Familia::Aac:
            m.formato = "M4A (AAC)";
            m.sin_perdida = false;
            break;
        case Familia::Flac:
            m.formato = "FLAC";
            m.sin_perdida = true;
            break;
        case Familia::WavPack:
            m.formato = "WAVPACK";
            m.sin_perdida = true;
            break;
        case Familia::Alac:
            m.formato = "ALAC (M4A)";
            m.sin_perdida = true;
            break;
        case Familia::Otro:
            m.formato = mayusculas(ext);
            m.sin_perdida = es_extension_sin_perdida(ext);
            break;
    }
}

Familia de_ffmpeg(lib::ffmpeg::FamiliaCodec c) {
    using F = lib::ffmpeg::FamiliaCodec;
    switch (c) {
        case F::PcmLe: return Familia::PcmLe;
        case F::PcmBe: return Familia::PcmBe;
        case F::Aac: return Familia::Aac;
        case F::Flac: return Familia::Flac;
        case F::WavPack: return Familia::WavPack;
        case F::Alac: return Familia::Alac;
        case F::Otro: return Familia::Otro;
    }
    // Reached only for a value outside the listed enumerators.
    return Familia::Otro;
}

// Contenedores que TagLib no abre: van directos a libavformat.
bool solo_ffmpeg(std::string_view ext) {
    return ext == "caf" || ext == "mka" || ext == "mkv" || ext == "webm" || ext == "dsf" || ext == "dff";
}

// Texto de clave de una etiqueta: minúsculas, y el artista del álbum con sus
// palabras juntas como los demás campos normalizados.
std::string clave_de(std::string_view clave) {
    // Example: "ALBUM ARTIST" becomes "albumartist", so mapear_etiqueta's albumartist branch takes
    // it instead of the artist branch.
    std::string k = a_minusculas(clave);
    if (k == "album_artist" || k == "album artist") k = "albumartist";
    return k;
}

// Paso 2 y 3: propiedades del flujo, formato y etiquetas. Falso si el archivo
// no se pudo abrir ni sondear.
bool leer_flujo_y_etiquetas(MetadatosExtraidos& m, const fs::path& ruta, const std::string& ext,
                            bool& puede_tener_caratula, std::optional<int64_t>* mtime) {
    // Defaults to true; only the FLAC and TagLib readers can clear it, the libavformat path leaves
    // it true.
    puede_tener_caratula = true;
    if (ext == "flac") {
        // Camino rápido: una sola lectura de las cabeceras del FLAC.
        if (auto f = leer_cabeceras_flac(ruta)) {
            m.sample_rate = f->sample_rate;
            m.bits_per_sample = f->bits_por_muestra;
            m.canales = static_cast<uint16_t>(f->canales);
            // Example: 10,584,000 samples at 44100 Hz give 240 s; a zero sample count leaves the
            // duration to the default applied later.
            if (f->muestras > 0) m.duracion_segundos = static_cast<double>(f->muestras) / f->sample_rate;
            fijar_formato(m, Familia::Flac, ext);
            // ID3v2 tags are mapped before the Vorbis comments, so comments overwrite fields like
            // title or album, while the artist keeps the first non-empty value seen.
            if (f->con_id3v2)
                if (auto t = lib::taglib::leer_archivo(ruta))
                    for (const auto& e : t->etiquetas_previas) mapear_etiqueta(m, clave_de(e.clave), e.valor);
            for (const auto& [clave, valor] : f->comentarios) mapear_etiqueta(m, clave_de(clave), valor);
            puede_tener_caratula = f->con_imagen;
            if (mtime) *mtime = f->mtime_segundos;
            return true;
        }
    }
    if (!solo_ffmpeg(ext)) {
        if (auto t = lib::taglib::leer_archivo(ruta)) {
            puede_tener_caratula = t->con_imagen;
            if (t->sample_rate > 0) m.sample_rate = t->sample_rate;
            if (t->bits_por_muestra > 0) m.bits_per_sample = t->bits_por_muestra;
            m.canales = static_cast<uint16_t>(t->canales);
            if (t->duracion_segundos) m.duracion_segundos = *t->duracion_segundos;
            using C = lib::taglib::CodecTaglib;
            Familia f = Familia::Otro;
            switch (t->codec) {
                case C::PcmLe: f = Familia::PcmLe; break;
                case C::PcmBe: f = Familia::PcmBe; break;
                case C::Aac: f = Familia::Aac; break;
                case C::Flac: f = Familia::Flac; break;
                case C::WavPack: f = Familia::WavPack; break;
                case C::Alac: f = Familia::Alac; break;
                case C::PcmIndeterminado: {
                    // WAVE_FORMAT_EXTENSIBLE: el subformato lo sabe libavformat.
                    auto a = lib::ffmpeg::leer_metadatos_ffmpeg(ruta);
                    f = (a && a->tiene_pista_audio) ? de_ffmpeg(a->codec) : Familia::Otro;
                    break;
                }
                case C::Otro:
                case C::Desconocido: f = Familia::Otro; break;
            }
            fijar_formato(m, f, ext);
            // Same order as the FLAC path: earlier tags first, main tags after, with the same
            // overwrite rules.
            for (const auto& e : t->etiquetas_previas) mapear_etiqueta(m, clave_de(e.clave), e.valor);
            for (const auto& e : t->etiquetas) mapear_etiqueta(m, clave_de(e.clave), e.valor);
            return true;
        }
    }
    // Un archivo vacío no se sondea (libavformat lo "reconocería" por el nombre),
    // ni lo que no es un archivo regular (una tubería con nombre lo dejaría esperando).
    std::error_code ec;
    auto tam = fs::file_size(ruta, ec);
    if (ec || tam == 0) return false;
    auto a = lib::ffmpeg::leer_metadatos_ffmpeg(ruta);
    if (!a) return false;
    // Without an audio stream the tags are still mapped but the format and stream fields stay at
    // their defaults.
    if (a->tiene_pista_audio) {
        if (a->sample_rate) m.sample_rate = *a->sample_rate;
        if (a->bits_por_muestra) m.bits_per_sample = *a->bits_por_muestra;
        if (a->canales) m.canales = static_cast<uint16_t>(*a->canales);
        if (a->duracion_segundos) m.duracion_segundos = *a->duracion_segundos;
        fijar_formato(m, de_ffmpeg(a->codec), ext);
    }
    for (const auto& e : a->etiquetas) mapear_etiqueta(m, clave_de(e.clave), e.valor);
    return true;
}

// ---------------------------------------------------------------- huecos

bool titulo_generico(const std::string& titulo) {
    // Empty titles and those starting with "track", "cdimage" or "pista", in any case, are treated
    // as placeholders.
    if (titulo.empty()) return true;
    std::string t = a_minusculas(titulo);
    return empieza_con(t, "track") || empieza_con(t, "cdimage") || empieza_con(t, "pista");
}

// Runs only when artist or album is missing or the title is generic. Artist and album are filled
// from the sheet; the title only when generic: the stem's digits pick a CUE track, e.g. "Track
// 07.flac" gives 7 and track 7's title unless it starts with "track". A digitless stem with CUE
// tracks takes the album name as title.
void desde_cue(MetadatosExtraidos& m, const fs::path& ruta, const fs::path& padre, HojasCarpeta* hojas) {
    bool generico = titulo_generico(m.titulo);
    if (!(m.artista.empty() || generico || m.album.empty())) return;
    std::optional<InfoCueCarpeta> propia;
    // The pointer lets the shared summary be used without a copy; propia lives until the function
    // returns.
    const std::optional<InfoCueCarpeta>* info_opt = &propia;
    if (hojas)
        info_opt = &hojas->resumen();
    else
        propia = leer_cue_de_carpeta(padre);
    const auto& info = *info_opt;
    if (!info) return;
    if (m.artista.empty() && !info->artista.empty()) m.artista = info->artista;
    if (m.album.empty() && !info->album.empty()) m.album = info->album;
    if (!generico) return;
    std::string digitos = solo_digitos(tallo_minusculas(ruta));
    if (auto n = leer_u32(digitos)) {
        if (m.numero_pista == 0) m.numero_pista = *n;
        for (const auto& p : info->pistas) {
            if (p.numero != *n) continue;
            if (!empieza_con(a_minusculas(p.titulo), "track")) m.titulo = p.titulo;
            if (m.artista.empty() && !p.artista.empty()) m.artista = p.artista;
            break;
        }
    } else if (!info->pistas.empty() && !info->album.empty()) {
        m.titulo = info->album;
    }
}

// Two leading digits give the track number when the tag had none, and a following " - ", ". ", "-
// " or space is stripped. The rest is split on " - ": one part is the title; with more, the first
// becomes the artist unless it is four digits and the last the title. Example: "03 - Grupo -
// Canción" gives track 3, artist "Grupo", title "Canción".
void titulo_de_tallo(MetadatosExtraidos& m, const fs::path& ruta) {
    auto s_opt = tallo(ruta);
    if (!s_opt) return;
    std::string_view s = *s_opt;
    std::string_view r = s;
    if (s.size() > 2 && es_digito_ascii(s[0]) && es_digito_ascii(s[1])) {
        if (m.numero_pista == 0) m.numero_pista = static_cast<uint32_t>((s[0] - '0') * 10 + (s[1] - '0'));
        if (s.size() >= 5 && s.substr(2, 3) == " - ")
            r = s.substr(5);
        else if (s.size() >= 4 && (s[2] == '.' || s[2] == '-') && s[3] == ' ')
            r = s.substr(4);
        else if (s[2] == ' ')
            r = recortar_inicio(s.substr(2));
    }
    // Partes separadas por " - ".
    std::vector<std::string_view> partes;
    size_t inicio = 0;
    while (true) {
        size_t pos = r.find(" - ", inicio);
        if (pos == std::string_view::npos) {
            partes.push_back(r.substr(inicio));
            break;
        }
        partes.push_back(r.substr(inicio, pos - inicio));
        inicio = pos + 3;
    }
    if (partes.size() < 2) {
        m.titulo = std::string(recortar(r));
        return;
    }
    std::string_view primera = recortar(partes.front());
    if (m.artista.empty() && !cuatro_digitos(primera)) m.artista = std::string(primera);
    m.titulo = std::string(recortar(partes.back()));
}

// Walks up from the file's folder, skipping disc folders and stopping at a generic one. A name "X
// - Y" gives X unless X, without parentheses, is four digits; otherwise it climbs, taking the
// current name when the next folder up is missing, generic or a disc folder. Example:
// "/música/Grupo/Álbum/CD1": CD1 is skipped, Álbum has no dash, Grupo is below the generic
// "música", so the artist is "Grupo".
void artista_de_carpetas(MetadatosExtraidos& m, const fs::path& padre) {
    std::string pn = nombre_de_ruta(padre);
    std::optional<fs::path> c = padre;
    while (true) {
        // 1: saltar carpetas de disco.
        std::string n;
        bool parar = false;
        while (true) {
            if (!c) {
                parar = true;
                break;
            }
            n = nombre_recortado(*c);
            if (es_carpeta_generica(n)) {
                parar = true;
                break;
            }
            if (es_carpeta_disco(n)) {
                c = carpeta_padre(*c);
                continue;
            }
            break;
        }
        if (parar) break;
        // 2 y 3.
        size_t guion = n.find(" - ");
        if (guion != std::string::npos) {
            std::string_view l = std::string_view(n).substr(0, guion);
            // Example: "(1999) - Álbum" leaves "1999", four digits, so it names no artist and the
            // walk continues upwards.
            std::string_view lt = recortar(l);
            while (!lt.empty() && lt.front() == '(') lt.remove_prefix(1);
            while (!lt.empty() && lt.back() == ')') lt.remove_suffix(1);
            if (!(cuatro_digitos(lt) || l.empty())) {
                m.artista = limpiar_nombre_artista(l);
                return;
            }
        } else if (contiene(n, "_")) {
            bool marca = false;
            for (auto palabra : MARCAS_CARPETA_ARTISTA)
                if (contiene(n, palabra)) marca = true;
            if (marca) {
                m.artista = limpiar_nombre_artista(std::string_view(n).substr(0, n.find('_')));
                return;
            }
        }
        // 4: subir.
        auto q = carpeta_padre(*c);
        // No folder above: the current name is the best remaining guess.
        if (!q) {
            m.artista = limpiar_nombre_artista(n);
            return;
        }
        std::string qn = nombre_recortado(*q);
        if (es_carpeta_generica(qn) || es_carpeta_disco(qn)) {
            m.artista = limpiar_nombre_artista(n);
            return;
        }
        c = q;
    }
    // Reached only when the walk stopped on a generic folder or ran out; the direct parent's name
    // is used if it is neither generic nor a disc folder, else the artist stays empty for the
    // caller's fallback.
    if (m.artista.empty() && !es_carpeta_generica(pn) && !es_carpeta_disco(pn))
        m.artista = limpiar_nombre_artista(pn);
}

// A disc folder takes the album from the folder above plus its own name uppercased, e.g. "Grupo -
// Álbum/cd2" gives "Álbum (CD2)" when dividir_artista_titulo splits it that way. Otherwise the
// parent's name is used, split the same way; a generic or empty name gives ALBUM_DESCONOCIDO.
void album_de_carpetas(MetadatosExtraidos& m, const fs::path& padre) {
    std::string nombre_p = nombre_de_ruta(padre);
    std::string n(recortar(nombre_p));
    if (es_carpeta_disco(n)) {
        if (auto g = carpeta_padre(padre)) {
            std::string nombre_g = nombre_de_ruta(*g);
            if (!es_carpeta_generica(nombre_g)) {
                std::string base;
                if (auto partes = dividir_artista_titulo(nombre_g))
                    base = std::string(recortar(partes->second));
                else
                    base = std::string(recortar(nombre_g));
                m.album = base + " (" + mayusculas(n) + ")";
            }
        }
    }
    if (m.album.empty() && !es_carpeta_generica(n)) {
        if (auto partes = dividir_artista_titulo(nombre_p))
            m.album = std::string(recortar(partes->second));
        else
            m.album = n;
    }
    if (m.album.empty()) m.album = std::string(ALBUM_DESCONOCIDO);
}

}  // namespace

// ================================================================ públicas

void mapear_etiqueta(MetadatosExtraidos& m, std::string_view clave, std::string_view valor_bruto) {
    // Keys are matched by substring on lowercased text, so branch order matters: the replaygain
    // keys come before "album", the album artist before "artist", and "sort" variants are kept
    // out. Most fields overwrite, so the last tag seen wins; the artist keeps the first.
    std::string_view valor = recortar(valor_bruto);
    if (valor.empty()) return;
    auto tiene = [&](std::string_view f) { return contiene(clave, f); };
    // Las claves de identificadores MusicBrainz llevan UUID, no nombres.
    if (empieza_con(clave, "musicbrainz")) return;

    if (tiene("replaygain_track_gain")) {
        if (auto v = leer_f32(filtrar_ganancia(valor))) m.ganancia_pista_db = *v;
    } else if (tiene("replaygain_track_peak")) {
        if (auto v = leer_f32(filtrar_pico(valor))) m.pico_pista = *v;
    } else if (tiene("replaygain_album_gain")) {
        if (auto v = leer_f32(filtrar_ganancia(valor))) m.ganancia_album_db = *v;
    } else if (tiene("replaygain_album_peak")) {
        if (auto v = leer_f32(filtrar_pico(valor))) m.pico_album = *v;
    } else if (tiene("albumartist") && !tiene("sort")) {
        m.artista_album = std::string(valor);
    } else if (tiene("albumartist")) {
        // Forma de ordenación ("Tejados, Los"): no sustituye al nombre.
    } else if (tiene("artist") && !tiene("sort") && m.artista.empty()) {
        m.artista = std::string(valor);
    } else if (clave == "title" || clave == "tracktitle" ||
               (tiene("title") && !tiene("album") && !tiene("sort"))) {
        m.titulo = std::string(valor);
    } else if (clave == "album" || clave == "albumtitle" ||
               (tiene("album") && !tiene("replaygain") && !tiene("artist") && !tiene("sort"))) {
        // A value ending in "dB" under an album-like key is taken for a gain figure and not stored
        // as the album.
        if (!(valor.size() > 1 && (termina_con(valor, "dB") || termina_con(valor, "db"))))
            m.album = std::string(valor);
    } else if (tiene("genre")) {
        m.genero = std::string(valor);
    } else if (tiene("tracknumber") || clave == "track") {
        if (auto n = leer_u32(comun::prefijo_digitos(valor))) m.numero_pista = *n;
    } else if (tiene("discnumber") || clave == "disc") {
        if (auto n = leer_u32(comun::prefijo_digitos(valor))) m.numero_disco = *n;
    } else if (tiene("date") || tiene("year")) {
        m.fecha = std::string(valor);
        std::string d = primeros_digitos(valor, 4);
        // Example: a value whose first four digits are "1987" gives anio 1987; with fewer than
        // four digits only fecha is set.
        if (d.size() == 4) m.anio = (d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0');
    } else if (tiene("lyrics") || tiene("unsyncedlyrics") || clave == "text") {
        m.letra = std::string(valor);
    } else if (tiene("bpm") || clave == "tempo") {
        if (auto v = leer_f32(filtrar_decimal(valor))) m.bpm = *v;
    } else if (tiene("initialkey") || clave == "key") {
        m.tonalidad = std::string(valor);
    }
}

// Empty names count as generic, as do names ending in ':' or starting with a slash or backslash.
bool es_carpeta_generica(std::string_view nombre) {
    std::string n = a_minusculas(recortar(nombre));
    if (n.empty()) return true;
    for (auto g : CARPETAS_GENERICAS)
        if (n == g) return true;
    return termina_con(n, ":") || empieza_con(n, "/") || empieza_con(n, "\\");
}

// Names must start with "cd", "disc" or "vol"; repeated prefixes are then removed and a digit must
// follow. Examples: "Disc 2" and "CD1" pass, "Vol.3" loses "vol" and "." and passes, "Discografía"
// loses "disco" and leaves "grafía", so it fails.
bool es_carpeta_disco(std::string_view nombre) {
    std::string n = a_minusculas(recortar(nombre));
    bool candidato = (n.size() >= 2 && empieza_con(n, "cd")) || (n.size() >= 4 && empieza_con(n, "disc")) ||
                     (n.size() >= 3 && empieza_con(n, "vol"));
    if (!candidato) return false;
    std::string_view resto = n;
    resto = quitar_iniciales(resto, "disco");
    resto = quitar_iniciales(resto, "disc");
    resto = quitar_iniciales(resto, "cd");
    resto = quitar_iniciales(resto, "vol");
    resto = quitar_iniciales(resto, ".");
    resto = recortar(resto);
    return !resto.empty() && es_digito_ascii(resto.front());
}

// Four leading digits and more text are taken as a year prefix: "1999 - Grupo" becomes "Grupo"; if
// nothing remains after spaces, dashes, dots and underscores, the trimmed name is kept.
std::string limpiar_nombre_artista(std::string_view nombre) {
    std::string_view n = recortar(nombre);
    if (n.size() > 5 && es_digito_ascii(n[0]) && es_digito_ascii(n[1]) && es_digito_ascii(n[2]) &&
        es_digito_ascii(n[3])) {
        std::string_view resto = n.substr(4);
        while (true) {
            resto = recortar_inicio(resto);
            if (resto.empty() || !(resto.front() == '-' || resto.front() == '.' || resto.front() == '_')) break;
            resto.remove_prefix(1);
        }
        if (!resto.empty()) return std::string(resto);
    }
    // La tabla de alias de intérpretes se deja vacía.
    return std::string(n);
}

// The cover flag from this overload is discarded.
MetadatosExtraidos extraer_metadatos(const fs::path& ruta) {
    bool ignorado = true;
    return extraer_metadatos(ruta, ignorado);
}

// Parses hojas_ on the first call only; later calls return the same cached result by reference,
// valid while the HojasCarpeta lives.
const std::optional<InfoCueCarpeta>& HojasCarpeta::resumen() {
    if (!resumen_) resumen_ = leer_cue_de_hojas(hojas_);
    return *resumen_;
}

MetadatosExtraidos extraer_metadatos(const fs::path& ruta, bool& puede_tener_caratula, HojasCarpeta* hojas,
                                     std::optional<int64_t>* mtime) {
    MetadatosExtraidos m;
    std::string ext = extension_minusculas(ruta);
    // DSD defaults are set first so a reader that reports its own rate or depth overwrites them.
    if (ext == "dsf" || ext == "dff") {
        m.sample_rate = 2822400;
        m.bits_per_sample = 1;
    }
    // Cleared so the caller sees an mtime only when the FLAC fast path read one.
    if (mtime) mtime->reset();
    // The result is ignored: if no reader worked, only the path-derived steps below fill the
    // fields.
    leer_flujo_y_etiquetas(m, ruta, ext, puede_tener_caratula, mtime);

    // The album artist stands in for a missing artist before any folder-name guessing.
    if (m.artista.empty() && !m.artista_album.empty()) m.artista = m.artista_album;

    auto padre = carpeta_padre(ruta);
    if (padre) desde_cue(m, ruta, *padre, hojas);
    if (m.titulo.empty()) titulo_de_tallo(m, ruta);
    if (m.artista.empty()) {
        if (padre) artista_de_carpetas(m, *padre);
        if (m.artista.empty()) m.artista = std::string(ARTISTA_DESCONOCIDO);
    }
    if (m.album.empty()) {
        if (padre)
            album_de_carpetas(m, *padre);
        else
            m.album = std::string(ALBUM_DESCONOCIDO);
    }
    // Written as a negated comparison so NaN is also replaced by the default.
    if (!(m.duracion_segundos > 0.0)) m.duracion_segundos = DURACION_POR_DEFECTO_S;
    return m;
}

// FLAC files are settled by their own PICTURE blocks; other files go to TagLib, and libavformat is
// tried only for containers TagLib does not open or when TagLib could not open the file.
std::optional<std::vector<uint8_t>> extraer_caratula_incrustada(const fs::path& ruta) {
    std::vector<uint8_t> datos;
    switch (imagen_flac(ruta, datos)) {
        case VeredictoImagenFlac::Imagen:
            return datos;
        case VeredictoImagenFlac::SinImagen:
        case VeredictoImagenFlac::Ilegible:
            // Las imágenes de un FLAC son sus bloques PICTURE (o su copia en un
            // comentario): recorridos todos sin ninguna, o con uno roto o
            // cortado, no hay carátula que dar (un lector tolerante devolvería
            // los bytes truncados).
            return std::nullopt;
        case VeredictoImagenFlac::NoEsFlac:
            break;
    }
    std::string ext = extension_minusculas(ruta);
    if (!solo_ffmpeg(ext)) {
        auto img = lib::taglib::leer_imagen(ruta);
        // Once TagLib has opened the file its result is returned without trying libavformat.
        if (img.abierto) return std::move(img.datos);
    }
    // libavformat abre la ruta por su cuenta: sólo un archivo regular.
    if (!comun::es_archivo_regular(ruta)) return std::nullopt;
    return lib::ffmpeg::leer_imagen_adjunta_ffmpeg(ruta);
}

}  // namespace ridazer::biblioteca
