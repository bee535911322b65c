/*
 * Turns library records into the JSON bodies of the catalog routes, and reads the small inputs
 * those routes take from the raw request. Library tracks and albums are first mapped to catalog
 * records (fila_pista_catalogo, pista_catalogo, album_catalogo), which set the duration text,
 * format label and cover URL. The writers then append each record to one growing string through
 * the helpers in the anonymous namespace. A second group pulls an id or a path from the query
 * string or from a JSON body. tipo_imagen picks a Content-Type by looking at the leading bytes of
 * the image first.
 */
#include "remoto/organo_catalogo_multimedia.h"
#include "comun/texto_ascii.h"
#include "comun/texto_utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "biblioteca/claves_texto.h"
#include "biblioteca/escaneo/anexos.h"
#include "biblioteca/parser_cue.h"
#include "comun/numeros_json.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {
namespace {

// Writes `"name":` without escaping, so every caller passes a fixed key literal.
void clave(std::string& s, std::string_view nombre) {
    s.push_back('"');
    s.append(nombre);
    s.append("\":");
}

void entero(std::string& s, std::uint64_t v) { fmt::format_to(std::back_inserter(s), "{}", v); }
void entero_con_signo(std::string& s, std::int64_t v) { fmt::format_to(std::back_inserter(s), "{}", v); }
void booleano(std::string& s, bool v) { s.append(v ? "true" : "false"); }

// An absent optional becomes JSON null rather than an omitted key, so the key is always present.
void texto_o_nulo(std::string& s, const std::optional<std::string>& v) {
    if (v) comun::escribir_texto_json(s, *v);
    else s.append("null");
}

// There is no hours field, so minutes keep growing: 3725 becomes 62 and 5, giving "62:05".
std::string duracion_de_segundos(std::uint64_t s) { return fmt::format("{}:{:02}", s / 60, s % 60); }

}  // namespace

// Keys come out in field order. Each value except the last is followed by a comma, so there is no
// trailing comma before '}'.
void escribir_fila_pista(const FilaPistaCatalogo& f, std::string& s) {
    s.push_back('{');
    clave(s, "id"); entero(s, f.id); s.push_back(',');
    clave(s, "titulo"); comun::escribir_texto_json(s, f.titulo); s.push_back(',');
    clave(s, "artista"); comun::escribir_texto_json(s, f.artista); s.push_back(',');
    clave(s, "album"); comun::escribir_texto_json(s, f.album); s.push_back(',');
    clave(s, "duracion"); comun::escribir_texto_json(s, f.duracion); s.push_back(',');
    clave(s, "formato"); comun::escribir_texto_json(s, f.formato); s.push_back(',');
    clave(s, "activo"); booleano(s, f.activo); s.push_back(',');
    clave(s, "pista_id"); entero_con_signo(s, f.pista_id); s.push_back(',');
    clave(s, "favorito"); booleano(s, f.favorito);
    s.push_back('}');
}

// A comma goes before every element except the first, and an empty list gives "pistas":[].
void escribir_respuesta_pistas(const RespuestaPistas& r, std::string& s) {
    s.push_back('{');
    clave(s, "carpeta"); comun::escribir_texto_json(s, r.carpeta); s.push_back(',');
    clave(s, "total"); entero(s, r.total); s.push_back(',');
    clave(s, "pistas"); s.push_back('[');
    for (std::size_t i = 0; i < r.pistas.size(); ++i) {
        if (i > 0) s.push_back(',');
        escribir_fila_pista(r.pistas[i], s);
    }
    s.append("]}");
}

void escribir_pista_catalogo(const PistaCatalogo& p, std::string& s) {
    s.push_back('{');
    clave(s, "id"); entero_con_signo(s, p.id); s.push_back(',');
    // The same database id is written twice, once as "id" and once as "db_id".
    clave(s, "db_id"); entero_con_signo(s, p.id); s.push_back(',');
    clave(s, "ruta_archivo"); comun::escribir_texto_json(s, p.ruta_archivo); s.push_back(',');
    clave(s, "titulo"); comun::escribir_texto_json(s, p.titulo); s.push_back(',');
    clave(s, "artista"); comun::escribir_texto_json(s, p.artista); s.push_back(',');
    clave(s, "album"); comun::escribir_texto_json(s, p.album); s.push_back(',');
    clave(s, "duracion"); comun::escribir_texto_json(s, p.duracion); s.push_back(',');
    clave(s, "formato"); comun::escribir_texto_json(s, p.formato); s.push_back(',');
    clave(s, "sample_rate"); entero(s, p.sample_rate); s.push_back(',');
    clave(s, "bits_per_sample"); entero(s, p.bits_per_sample); s.push_back(',');
    clave(s, "activo"); booleano(s, p.activo); s.push_back(',');
    // Missing lyrics leave the key out entirely. Every optional key carries its own trailing
    // comma, so "favorito" can always close the object.
    if (p.letra_original) {
        clave(s, "letra_original"); comun::escribir_texto_json(s, *p.letra_original); s.push_back(',');
    }
    if (p.letra_espanol) {
        clave(s, "letra_espanol"); comun::escribir_texto_json(s, *p.letra_espanol); s.push_back(',');
    }
    clave(s, "lrc_sincronizado"); booleano(s, p.lrc_sincronizado); s.push_back(',');
    clave(s, "favorito"); booleano(s, p.favorito);
    s.push_back('}');
}

void escribir_album_catalogo(const AlbumCatalogo& a, std::string& s) {
    s.push_back('{');
    clave(s, "id"); comun::escribir_texto_json(s, a.id); s.push_back(',');
    clave(s, "titulo"); comun::escribir_texto_json(s, a.titulo); s.push_back(',');
    clave(s, "artista"); comun::escribir_texto_json(s, a.artista); s.push_back(',');
    clave(s, "genero"); texto_o_nulo(s, a.genero); s.push_back(',');
    // A missing year is written as null, not 0.
    clave(s, "anio");
    if (a.anio) entero_con_signo(s, *a.anio);
    else s.append("null");
    s.push_back(',');
    clave(s, "caratula"); texto_o_nulo(s, a.caratula); s.push_back(',');
    clave(s, "historia"); comun::escribir_texto_json(s, a.historia); s.push_back(',');
    // "total_pistas" is taken from the vector size, not from a stored count.
    clave(s, "total_pistas"); entero(s, a.pistas.size()); s.push_back(',');
    clave(s, "pistas"); s.push_back('[');
    for (std::size_t i = 0; i < a.pistas.size(); ++i) {
        if (i > 0) s.push_back(',');
        escribir_pista_catalogo(a.pistas[i], s);
    }
    s.append("],");
    clave(s, "favorito"); booleano(s, a.favorito);
    s.push_back('}');
}

void escribir_respuesta_albumes(const RespuestaAlbumes& r, std::string& s) {
    s.push_back('{');
    clave(s, "total_albumes"); entero(s, r.total_albumes); s.push_back(',');
    clave(s, "albumes"); s.push_back('[');
    for (std::size_t i = 0; i < r.albumes.size(); ++i) {
        if (i > 0) s.push_back(',');
        escribir_album_catalogo(r.albumes[i], s);
    }
    s.append("]}");
}

// The reserve is only a size estimate of 64 bytes plus about 192 per row; the string still grows
// if rows are longer.
std::string texto_respuesta_pistas(const RespuestaPistas& r) {
    std::string s;
    s.reserve(64 + r.pistas.size() * 192);
    escribir_respuesta_pistas(r, s);
    return s;
}

std::string texto_respuesta_albumes(const RespuestaAlbumes& r) {
    std::string s;
    s.reserve(64 + r.albumes.size() * 1024);
    escribir_respuesta_albumes(r, s);
    return s;
}

// Example: "/musica/disco.flac" with 44100 Hz and 16 bits gives name "disco.flac" and extension
// "flac", which is uppercased to "FLAC". The frequency uses integer division, so the result is
// "FLAC 44kHz / 16-bit".
std::string etiqueta_formato(std::string_view ruta, std::uint32_t frecuencia, std::uint32_t bits) {
    // Nombre del archivo: lo que sigue a la última '/' (sin barras finales).
    while (ruta.size() > 1 && ruta.back() == '/') ruta.remove_suffix(1);
    // The loop stops at size 1, so a lone "/" is kept. With no slash at all, the whole path is
    // taken as the name.
    std::size_t barra = ruta.rfind('/');
    std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    std::optional<std::string_view> extension;
    std::size_t punto = nombre.rfind('.');
    // punto > 0 means a name that starts with its only dot has no extension. ".." is excluded
    // because its last dot sits at index 1.
    if (nombre != ".." && punto != std::string_view::npos && punto > 0) extension = nombre.substr(punto + 1);
    std::string ext = "FLAC";
    // An extension that is not valid UTF-8 leaves the default "FLAC". Only ASCII a–z are
    // uppercased; other bytes are copied unchanged.
    if (extension && comun::es_utf8_valido(*extension)) {
        ext.assign(*extension);
        for (char& c : ext)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Compared after uppercasing, so "x.dsf" and "x.DFF" both match.
    if (ext == "DSF" || ext == "DFF") return "SACD DSD (1-bit)";
    return fmt::format("{} {}kHz / {}-bit", ext, frecuencia / 1000, bits);
}

std::string texto_duracion(double segundos) {
    // Written as !(x > 0) so that NaN, zero and negative values all return "0:00".
    if (!(segundos > 0.0)) return "0:00";
    // Converting a double at or above 2^64 to uint64 is undefined behaviour, so the value
    // saturates first. Values below the cap are truncated toward zero, so 59.9 gives "0:59".
    constexpr double TOPE = 18446744073709551616.0;  // 2^64
    std::uint64_t s = segundos >= TOPE ? std::numeric_limits<std::uint64_t>::max()
                                       : static_cast<std::uint64_t>(segundos);
    return duracion_de_segundos(s);
}

std::string texto_duracion_acotada(double segundos) {
    if (!(segundos > 0.0)) return "0:00";
    // Same saturation, but capped at 2^32 − 1 seconds.
    constexpr double TOPE = 4294967295.0;
    std::uint64_t s = segundos >= TOPE ? 4294967295u : static_cast<std::uint64_t>(segundos);
    return duracion_de_segundos(s);
}


// ---- Registros armados desde la biblioteca --------------------------------

FilaPistaCatalogo fila_pista_catalogo(const biblioteca::PistaBiblioteca& p, std::uint64_t posicion,
                                      std::uint64_t indice_activo) {
    FilaPistaCatalogo f;
    f.id = posicion;
    f.titulo = p.titulo;
    f.artista = p.artista;
    f.album = p.album;
    f.duracion = texto_duracion(p.duracion_segundos);
    // The format label is built from the path returned by archivo_de_ruta_virtual, not from the
    // stored ruta_archivo.
    f.formato = etiqueta_formato(biblioteca::archivo_de_ruta_virtual(p.ruta_archivo), p.sample_rate, p.bits_per_sample);
    // Only the row whose position equals the shared active index is marked active.
    f.activo = posicion == indice_activo;
    f.pista_id = p.id;
    f.favorito = p.favorito;
    return f;
}

PistaCatalogo pista_catalogo(const biblioteca::PistaBiblioteca& p) {
    PistaCatalogo c;
    c.id = p.id;
    c.ruta_archivo = p.ruta_archivo;
    c.titulo = p.titulo;
    c.artista = p.artista;
    c.album = p.album;
    // Album tracks use the bounded duration, unlike the rows of /api/pistas.
    c.duracion = texto_duracion_acotada(p.duracion_segundos);
    c.formato = etiqueta_formato(biblioteca::archivo_de_ruta_virtual(p.ruta_archivo), p.sample_rate, p.bits_per_sample);
    c.sample_rate = p.sample_rate;
    c.bits_per_sample = p.bits_per_sample;
    // The letra fields are never set here, so album tracks never carry lyrics keys.
    c.activo = false;
    c.lrc_sincronizado = p.lrc_sincronizado;
    c.favorito = p.favorito;
    return c;
}

AlbumCatalogo album_catalogo(const biblioteca::AlbumBiblioteca& a) {
    AlbumCatalogo c;
    c.id = a.id;
    c.titulo = a.titulo;
    c.artista = a.artista;
    c.genero = a.genero;
    c.anio = a.anio;
    // The error_code overload means a filesystem error counts as "no cover" instead of throwing.
    std::error_code ec;
    if (a.ruta_caratula || std::filesystem::exists(archivo_caratula_cache(a.artista, a.titulo), ec))
        c.caratula = url_caratula(a.artista, a.titulo);
    c.historia = a.historia ? *a.historia : historia_por_omision(a.titulo, a.artista);
    c.pistas.reserve(a.pistas.size());
    for (const auto& p : a.pistas) c.pistas.push_back(pista_catalogo(p));
    c.favorito = a.favorito;
    return c;
}

std::string url_caratula(std::string_view artista, std::string_view titulo) {
    return "/api/caratula?artista=" + a_hexadecimal(artista) + "&album=" + a_hexadecimal(titulo);
}

std::string historia_por_omision(std::string_view titulo, std::string_view artista) {
    return fmt::format("Álbum {} de {}.", titulo, artista);
}

std::filesystem::path archivo_caratula_cache(std::string_view artista, std::string_view titulo) {
    return std::filesystem::path(biblioteca::CARPETA_CARATULAS) /
           (biblioteca::clave_cache(artista) + "_" + biblioteca::clave_cache(titulo) + ".jpg");
}

// The key is searched anywhere in the raw request, so the first occurrence wins even inside a
// longer name. Example: "limite=12abc" gives 12.
std::optional<std::uint64_t> limite_albumes(std::string_view peticion) {
    constexpr std::string_view CLAVE = "limite=";
    std::size_t k = peticion.find(CLAVE);
    if (k == std::string_view::npos) return std::nullopt;
    std::string_view cifras = comun::prefijo_digitos(peticion.substr(k + CLAVE.size()));
    if (cifras.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : cifras) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // v*10+d fits exactly when v ≤ (max − d)/10 with integer division; anything larger is
        // rejected instead of wrapping.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string texto_pistas_catalogo(const TramoPistas& tramo, std::uint64_t indice_activo) {
    RespuestaPistas r;
    r.carpeta = tramo.carpeta_musica;
    r.total = tramo.total;
    // At most TOPE_FILAS_PISTAS rows are written, but "total" still reports the full tramo.total.
    const std::size_t n = std::min(tramo.pistas.size(), TOPE_FILAS_PISTAS);
    r.pistas.reserve(n);
    for (std::size_t i = 0; i < n; ++i) r.pistas.push_back(fila_pista_catalogo(tramo.pistas[i], i, indice_activo));
    return texto_respuesta_pistas(r);
}

std::string texto_catalogo_albumes(const std::vector<biblioteca::AlbumBiblioteca>& albumes,
                                   std::optional<std::uint64_t> limite) {
    // The limit is clamped to the number of albums, while total_albumes below always reports the
    // full count.
    const std::size_t n = limite ? static_cast<std::size_t>(std::min<std::uint64_t>(*limite, albumes.size()))
                                 : albumes.size();
    std::size_t pistas = 0;
    for (std::size_t i = 0; i < n; ++i) pistas += albumes[i].pistas.size();
    std::string s;
    // Each album is converted and written one at a time, so the full RespuestaAlbumes vector is
    // never built. The reserve is just an estimate.
    s.reserve(64 + n * 512 + pistas * 400);
    s.append("{\"total_albumes\":");
    fmt::format_to(std::back_inserter(s), "{}", albumes.size());
    s.append(",\"albumes\":[");
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s.push_back(',');
        escribir_album_catalogo(album_catalogo(albumes[i]), s);
    }
    s.append("]}");
    return s;
}

// ---- Lectura de las peticiones de acciones --------------------------------

namespace {

std::string_view cuerpo_tras_cabeceras(std::string_view peticion, bool& hay) {
    // The body starts after the first blank line. hay tells a missing separator apart from an
    // empty body.
    std::size_t k = peticion.find("\r\n\r\n");
    hay = k != std::string_view::npos;
    return hay ? peticion.substr(k + 4) : std::string_view{};
}

// El objeto JSON del cuerpo, o un valor descartado.
nlohmann::json objeto_del_cuerpo(std::string_view peticion) {
    bool hay = false;
    std::string_view cuerpo = cuerpo_tras_cabeceras(peticion, hay);
    if (!hay) return nlohmann::json(nlohmann::json::value_t::discarded);
    // With allow_exceptions false, malformed JSON comes back as a discarded value instead of
    // throwing.
    auto j = nlohmann::json::parse(cuerpo, nullptr, false);
    // Valid JSON that is not an object, such as an array or a number, is rejected the same way.
    if (j.is_discarded() || !j.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return j;
}

// La consulta que sigue a `prefijo` en la petición, hasta el primer espacio.
std::optional<std::string_view> consulta_tras(std::string_view peticion, std::string_view prefijo) {
    // The prefix may appear anywhere in the request. The query ends at the first space, which
    // drops the " HTTP/…" part of the request line.
    std::size_t k = peticion.find(prefijo);
    if (k == std::string_view::npos) return std::nullopt;
    std::string_view q = peticion.substr(k + prefijo.size());
    std::size_t fin = q.find(' ');
    return fin == std::string_view::npos ? q : q.substr(0, fin);
}

// Recorre los pares "clave=valor" de una consulta; un par sin '=' no tiene valor.
template <class F>
void recorrer_pares(std::string_view q, F&& f) {
    std::size_t inicio = 0;
    for (;;) {
        std::size_t amp = q.find('&', inicio);
        // When there is no '&', the rest of the query is the last pair.
        std::string_view par = q.substr(inicio, amp == std::string_view::npos ? std::string_view::npos : amp - inicio);
        std::size_t igual = par.find('=');
        if (igual == std::string_view::npos) {
            if (!f(par, std::optional<std::string_view>{})) return;
        } else {
            std::string_view valor = par.substr(igual + 1);
            // The value is cut at a second '=': "id=5=6" yields "5". Values are not
            // percent-decoded.
            valor = valor.substr(0, valor.find('='));
            if (!f(par.substr(0, igual), std::optional<std::string_view>(valor))) return;
        }
        if (amp == std::string_view::npos) return;
        inicio = amp + 1;
    }
}

// This string parser only shares its name with the integer writer above; the two overloads are
// told apart by parameter type.
std::optional<std::int64_t> entero_con_signo(std::string_view v) {
    std::int64_t r = 0;
    const char* ini = v.data();
    const char* fin = v.data() + v.size();
    // from_chars does not accept a leading '+', so it is skipped by hand. A bare "+", an empty
    // value and "+-5" are then rejected.
    const bool mas = ini != fin && *ini == '+';
    if (mas) ++ini;
    if (ini == fin || (mas && *ini == '-')) return std::nullopt;
    auto [ptr, ec] = std::from_chars(ini, fin, r);
    // Trailing junk such as "12a" and out-of-range values both give nothing.
    if (ec != std::errc() || ptr != fin) return std::nullopt;
    return r;
}

bool termina_sin_mayusculas(std::string_view texto, std::string_view final_) {
    if (texto.size() < final_.size()) return false;
    // Compares only the tail of the text with the same length as the suffix. A match at offset 0
    // means the text ends with it, ignoring case.
    return buscar_sin_mayusculas(texto.substr(texto.size() - final_.size()), final_) == 0;
}

}  // namespace

std::optional<std::int64_t> id_pista_de_peticion(std::string_view peticion) {
    std::optional<std::int64_t> id;
    if (auto q = consulta_tras(peticion, "/api/like_pista?")) {
        recorrer_pares(*q, [&](std::string_view clave, std::optional<std::string_view> valor) {
            // The callback always returns true, so the last "id" pair decides. A pair with an
            // invalid or missing value clears any earlier id.
            if (clave == "id") id = valor ? entero_con_signo(*valor) : std::nullopt;
            return true;
        });
    }
    // The JSON body is consulted only when the query yielded no usable id.
    if (id) return id;
    const auto j = objeto_del_cuerpo(peticion);
    if (j.is_discarded()) return std::nullopt;
    auto it = j.find("id");
    if (it == j.end()) return std::nullopt;
    // The unsigned case is checked first and bounded to int64 max. A float such as 5.0 matches
    // neither branch and gives nothing.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> id_album_de_peticion(std::string_view peticion) {
    std::optional<std::string> id;
    if (auto q = consulta_tras(peticion, "/api/like_album?")) {
        recorrer_pares(*q, [&](std::string_view clave, std::optional<std::string_view> valor) {
            // The first "id" pair stops the walk even if it has no value; the body is then tried
            // instead.
            if (clave != "id") return true;
            if (valor) id = std::string(*valor);
            return false;
        });
    }
    if (id) return id;
    const auto j = objeto_del_cuerpo(peticion);
    if (j.is_discarded()) return std::nullopt;
    auto it = j.find("id");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The path comes only from the body and is returned unchanged, including an empty string.
std::optional<std::string> ruta_de_cuerpo(std::string_view peticion) {
    const auto j = objeto_del_cuerpo(peticion);
    if (j.is_discarded()) return std::nullopt;
    auto it = j.find("ruta");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string_view tipo_imagen(std::string_view b, std::string_view nombre) {
    // Leading-byte signatures take priority over the name, so a PNG stored as ".jpg" is still
    // reported as PNG.
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    // WebP needs both "RIFF" at offset 0 and "WEBP" at offset 8, which takes at least 12 bytes.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    // Name checks apply only when no signature matched; anything else defaults to image/jpeg.
    if (termina_sin_mayusculas(nombre, ".png")) return "image/png";
    if (termina_sin_mayusculas(nombre, ".webp")) return "image/webp";
    return "image/jpeg";
}

}  // namespace ridazer::remoto
