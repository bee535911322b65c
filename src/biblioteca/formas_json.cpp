/*
 * Turns library records into JSON in two forms: nlohmann::json values from the serializar_*
 * functions, and text appended straight to a std::string by escribir_*, texto_* and the
 * writer-form functions. Before anything is built, tracks and albums have their text fields
 * checked for UTF-8, and the first bad field ends the call with a Fallo that names it. The texto_*
 * entry points reserve an estimated size, then write into a local string that is dropped on
 * failure. Performer cards, musical analysis and statistics are appended with no checks and no
 * result.
 */
#include "biblioteca/formas_json.h"

#include <charconv>

#include "comun/numeros_json.h"
#include "comun/texto_utf8.h"

namespace ridazer::biblioteca {

using comun::Fallo;
using comun::Resultado;
using comun::ResultadoVacio;
using nlohmann::json;

namespace {

// 24 chars covers any 64-bit integer: INT64_MIN is 20 chars with its sign, so to_chars never runs
// out of room and r.ptr always marks the end.
template <class Entero>
void escribir_entero(std::string& s, Entero v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

void escribir_bool(std::string& s, bool v) { s += v ? "true" : "false"; }

// An absent optional becomes the JSON literal null, not an empty string.
void escribir_opcional(std::string& s, const std::optional<std::string>& t) {
    if (t) comun::escribir_texto_json(s, *t);
    else s += "null";
}

// The check is done only in this overload; the other two forward to it. On failure the message
// names the field, e.g. "El campo titulo no es texto UTF-8 válido".
ResultadoVacio comprobar(std::string_view campo, std::string_view texto) {
    if (comun::es_utf8_valido(texto)) return {};
    return Fallo("El campo " + std::string(campo) + " no es texto UTF-8 válido");
}
ResultadoVacio comprobar(std::string_view campo, const std::string& texto) {
    return comprobar(campo, std::string_view(texto));
}
// An absent optional passes, so only present values must be valid UTF-8.
ResultadoVacio comprobar(std::string_view campo, const std::optional<std::string>& texto) {
    return texto ? comprobar(campo, std::string_view(*texto)) : ResultadoVacio{};
}

// Fields are checked in a fixed order and the first failure is returned. ruta_archivo is not
// checked: both track writers pass it through U+FFFD replacement instead.
ResultadoVacio comprobar_pista(const PistaBiblioteca& p) {
    if (auto r = comprobar("titulo", p.titulo); !r) return r;
    if (auto r = comprobar("artista", p.artista); !r) return r;
    if (auto r = comprobar("album", p.album); !r) return r;
    if (auto r = comprobar("formato", p.formato); !r) return r;
    if (auto r = comprobar("letra_original", p.letra_original); !r) return r;
    return comprobar("letra_espanol", p.letra_espanol);
}

// ruta_caratula is not checked here. The album's tracks are checked one by one as they are
// written.
ResultadoVacio comprobar_album(const AlbumBiblioteca& a) {
    if (auto r = comprobar("id", a.id); !r) return r;
    if (auto r = comprobar("titulo", a.titulo); !r) return r;
    if (auto r = comprobar("artista", a.artista); !r) return r;
    if (auto r = comprobar("genero", a.genero); !r) return r;
    return comprobar("historia", a.historia);
}

// Sin comprobar: quien llama ya validó los textos.
void escribir_pista_valida(const PistaBiblioteca& p, std::string& s) {
    // Keys are in alphabetical order. That is the order a default nlohmann::json object (ordered
    // by key) also dumps serializar_pista's value in.
    s += "{\"album\":";
    comun::escribir_texto_json(s, p.album);
    s += ",\"artista\":";
    comun::escribir_texto_json(s, p.artista);
    s += ",\"bits_per_sample\":";
    escribir_entero(s, p.bits_per_sample);
    s += ",\"duracion_segundos\":";
    escribir_doble_json(s, p.duracion_segundos);
    s += ",\"favorito\":";
    escribir_bool(s, p.favorito);
    s += ",\"formato\":";
    comun::escribir_texto_json(s, p.formato);
    s += ",\"id\":";
    escribir_entero(s, p.id);
    s += ",\"letra_espanol\":";
    escribir_opcional(s, p.letra_espanol);
    s += ",\"letra_original\":";
    escribir_opcional(s, p.letra_original);
    s += ",\"lrc_sincronizado\":";
    escribir_bool(s, p.lrc_sincronizado);
    s += ",\"numero_pista\":";
    escribir_entero(s, p.numero_pista);
    s += ",\"offset_segundos\":";
    escribir_doble_json(s, p.offset_segundos);
    s += ",\"ruta_archivo\":";
    comun::escribir_texto_json(s, p.ruta_archivo);  // forma para mostrar: lo inválido como U+FFFD
    s += ",\"sample_rate\":";
    escribir_entero(s, p.sample_rate);
    s += ",\"titulo\":";
    comun::escribir_texto_json(s, p.titulo);
    s += '}';
}

// Maps an absent optional to null for the json-value form.
json opcional_json(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }

}  // namespace

// ---------------------------------------------------------------- piezas comunes

void escribir_doble_json(std::string& salida, double valor) { salida += comun::json_doble(valor); }

// ---------------------------------------------------------------- forma de valor

Resultado<json> serializar_pista(const PistaBiblioteca& p) {
    // Returns the first invalid field's error before any json is built.
    if (auto r = comprobar_pista(p); !r) return Fallo(r.error());
    json j = json::object();
    j["id"] = p.id;
    j["ruta_archivo"] = comun::utf8_con_reemplazo(p.ruta_archivo);
    j["titulo"] = p.titulo;
    j["artista"] = p.artista;
    j["album"] = p.album;
    j["numero_pista"] = p.numero_pista;
    j["duracion_segundos"] = p.duracion_segundos;
    j["offset_segundos"] = p.offset_segundos;
    j["sample_rate"] = p.sample_rate;
    j["bits_per_sample"] = p.bits_per_sample;
    j["formato"] = p.formato;
    j["letra_original"] = opcional_json(p.letra_original);
    j["letra_espanol"] = opcional_json(p.letra_espanol);
    j["lrc_sincronizado"] = p.lrc_sincronizado;
    j["favorito"] = p.favorito;
    return j;
}

Resultado<json> serializar_album(const AlbumBiblioteca& a) {
    if (auto r = comprobar_album(a); !r) return Fallo(r.error());
    json j = json::object();
    j["id"] = a.id;
    j["titulo"] = a.titulo;
    j["artista"] = a.artista;
    j["anio"] = a.anio ? json(*a.anio) : json(nullptr);
    j["genero"] = opcional_json(a.genero);
    j["total_pistas"] = a.total_pistas;
    j["ruta_caratula"] = a.ruta_caratula ? json(comun::utf8_con_reemplazo(*a.ruta_caratula)) : json(nullptr);
    j["historia"] = opcional_json(a.historia);
    json pistas = json::array();
    // One invalid track fails the whole album; none of the partly built value is returned.
    for (const auto& p : a.pistas) {
        auto v = serializar_pista(p);
        if (!v) return Fallo(v.error());
        pistas.push_back(std::move(*v));
    }
    j["pistas"] = std::move(pistas);
    j["favorito"] = a.favorito;
    return j;
}

json serializar_resultado_escaneo(const ResultadoEscaneo& r) {
    json j = json::object();
    // A valid UTF-8 path is passed through unchanged. Otherwise invalid bytes are replaced, so
    // this never fails.
    j["ruta_carpeta"] = comun::es_utf8_valido(r.ruta_carpeta) ? r.ruta_carpeta : comun::utf8_con_reemplazo(r.ruta_carpeta);
    j["archivos_escaneados"] = r.archivos_escaneados;
    j["canciones_nuevas"] = r.canciones_nuevas;
    j["canciones_actualizadas"] = r.canciones_actualizadas;
    j["canciones_sin_cambios"] = r.canciones_sin_cambios;
    j["errores"] = r.errores;
    j["total_en_biblioteca"] = r.total_en_biblioteca;
    return j;
}

// Validates and then appends. On failure s is left untouched by this call.
ResultadoVacio escribir_pista(const PistaBiblioteca& p, std::string& s) {
    if (auto r = comprobar_pista(p); !r) return r;
    escribir_pista_valida(p, s);
    return {};
}

ResultadoVacio escribir_album(const AlbumBiblioteca& a, std::string& s) {
    if (auto r = comprobar_album(a); !r) return r;
    // Same alphabetical key order as serializar_album. The track array sits between id and
    // ruta_caratula.
    s += "{\"anio\":";
    if (a.anio) escribir_entero(s, *a.anio);
    else s += "null";
    s += ",\"artista\":";
    comun::escribir_texto_json(s, a.artista);
    s += ",\"favorito\":";
    escribir_bool(s, a.favorito);
    s += ",\"genero\":";
    escribir_opcional(s, a.genero);
    s += ",\"historia\":";
    escribir_opcional(s, a.historia);
    s += ",\"id\":";
    comun::escribir_texto_json(s, a.id);
    s += ",\"pistas\":[";
    for (std::size_t i = 0; i < a.pistas.size(); ++i) {
        if (i) s.push_back(',');
        // If a later track fails, s keeps the text already appended for this album and its earlier
        // tracks. The texto_* callers discard their local string in that case.
        if (auto r = escribir_pista(a.pistas[i], s); !r) return r;
    }
    s += "],\"ruta_caratula\":";
    escribir_opcional(s, a.ruta_caratula);
    s += ",\"titulo\":";
    comun::escribir_texto_json(s, a.titulo);
    s += ",\"total_pistas\":";
    escribir_entero(s, a.total_pistas);
    s += '}';
    return {};
}

namespace {
// ~330 bytes de claves y números por pista más sus textos.
std::size_t estimar_pista(const PistaBiblioteca& p) {
    // About 340 fixed bytes per track plus the raw text lengths. For example, a 60-byte path,
    // 20-byte title, 15-byte artist, 20-byte album, 4-byte format and no lyrics give 340 + 119 =
    // 459. Escaping can push the real size past this; the reserve is only a hint, so the string
    // just grows.
    return 340 + p.ruta_archivo.size() + p.titulo.size() + p.artista.size() + p.album.size() +
           p.formato.size() + (p.letra_original ? p.letra_original->size() : 0) +
           (p.letra_espanol ? p.letra_espanol->size() : 0);
}
std::size_t estimar_albumes(const std::vector<AlbumBiblioteca>& albumes) {
    // Starts at 2 for the outer brackets, then adds 200 per album plus its texts and its tracks'
    // estimates.
    std::size_t n = 2;
    for (const auto& a : albumes) {
        n += 200 + a.id.size() + a.titulo.size() + a.artista.size() + (a.historia ? a.historia->size() : 0) +
             (a.ruta_caratula ? a.ruta_caratula->size() : 0);
        for (const auto& p : a.pistas) n += estimar_pista(p);
    }
    return n;
}
// Shared by texto_albumes and texto_notificacion_biblioteca. Commas go before every element but
// the first.
ResultadoVacio escribir_lista_albumes(const std::vector<AlbumBiblioteca>& albumes, std::string& s) {
    s.push_back('[');
    for (std::size_t i = 0; i < albumes.size(); ++i) {
        if (i) s.push_back(',');
        if (auto r = escribir_album(albumes[i], s); !r) return r;
    }
    s.push_back(']');
    return {};
}
}  // namespace

Resultado<std::string> texto_pistas(const std::vector<PistaBiblioteca>& pistas) {
    std::string s;
    // The 2 covers the surrounding brackets.
    std::size_t n = 2;
    for (const auto& p : pistas) n += estimar_pista(p);
    s.reserve(n);
    s.push_back('[');
    for (std::size_t i = 0; i < pistas.size(); ++i) {
        if (i) s.push_back(',');
        // The first invalid track aborts and the partial string is discarded.
        if (auto r = escribir_pista(pistas[i], s); !r) return Fallo(r.error());
    }
    s.push_back(']');
    return s;
}

Resultado<std::string> texto_albumes(const std::vector<AlbumBiblioteca>& albumes) {
    std::string s;
    s.reserve(estimar_albumes(albumes));
    if (auto r = escribir_lista_albumes(albumes, s); !r) return Fallo(r.error());
    return s;
}

Resultado<std::string> texto_notificacion_biblioteca(const std::vector<AlbumBiblioteca>& albumes,
                                                     std::string_view directorio_raiz) {
    std::string s;
    // The extra 40 bytes cover the object braces and both keys.
    s.reserve(estimar_albumes(albumes) + directorio_raiz.size() + 40);
    s += "{\"albumes\":";
    if (auto r = escribir_lista_albumes(albumes, s); !r) return Fallo(r.error());
    s += ",\"directorio_raiz\":";
    // Una carpeta raíz cuyo nombre no es UTF-8 no se anuncia (el hilo que notifica se lo salta).
    if (!comun::es_utf8_valido(directorio_raiz)) return Fallo("El texto no es UTF-8 válido");
    comun::escribir_texto_json(s, directorio_raiz);
    s += '}';
    return s;
}

// ---------------------------------------------------------------- forma de escritor

void serializar_interprete(const FichaInterprete& f, std::string& s) {
    // Writer form: no UTF-8 check and no result. Keys follow the struct's field order, not the
    // alphabet.
    s += "{\"id\":";
    comun::escribir_texto_json(s, f.id);
    s += ",\"nombre\":";
    comun::escribir_texto_json(s, f.nombre);
    s += ",\"pais\":";
    escribir_opcional(s, f.pais);
    s += ",\"idioma\":";
    escribir_opcional(s, f.idioma);
    s += ",\"genero_principal\":";
    escribir_opcional(s, f.genero_principal);
    s += ",\"biografia\":";
    escribir_opcional(s, f.biografia);
    s += ",\"foto_local\":";
    escribir_opcional(s, f.foto_local);
    s += ",\"foto_url\":";
    escribir_opcional(s, f.foto_url);
    s += ",\"total_albumes\":";
    escribir_entero(s, f.total_albumes);
    s += ",\"total_pistas\":";
    escribir_entero(s, f.total_pistas);
    s += '}';
}

void serializar_analisis_musical(const AnalisisMusical& a, std::string& s) {
    // Unlike the track and album writers, nothing here is validated. Optional texts become null
    // when absent.
    s += "{\"pista_id\":";
    escribir_entero(s, a.pista_id);
    s += ",\"bpm\":";
    escribir_doble_json(s, a.bpm);
    s += ",\"tonalidad\":";
    escribir_opcional(s, a.tonalidad);
    s += ",\"compas\":";
    comun::escribir_texto_json(s, a.compas);
    s += ",\"es_instrumental\":";
    escribir_bool(s, a.es_instrumental);
    s += ",\"acordes_json\":";
    escribir_opcional(s, a.acordes_json);
    s += ",\"secciones_json\":";
    escribir_opcional(s, a.secciones_json);
    s += ",\"actualizado_timestamp\":";
    escribir_entero(s, a.actualizado_timestamp);
    s += '}';
}

void serializar_estadisticas(const EstadisticasBiblioteca& e, std::string& s) {
    // Genres and years are written as plain arrays in their stored order. An empty vector yields
    // [].
    s += "{\"total_interpretes\":";
    escribir_entero(s, e.total_interpretes);
    s += ",\"total_albumes\":";
    escribir_entero(s, e.total_albumes);
    s += ",\"total_pistas\":";
    escribir_entero(s, e.total_pistas);
    s += ",\"duracion_total_segundos\":";
    escribir_doble_json(s, e.duracion_total_segundos);
    s += ",\"generos\":[";
    for (std::size_t i = 0; i < e.generos.size(); ++i) {
        if (i) s.push_back(',');
        comun::escribir_texto_json(s, e.generos[i]);
    }
    s += "],\"anios\":[";
    for (std::size_t i = 0; i < e.anios.size(); ++i) {
        if (i) s.push_back(',');
        escribir_entero(s, e.anios[i]);
    }
    s += "]}";
}

}  // namespace ridazer::biblioteca
