#include "remoto/organo_catalogo_multimedia.h"
#include "comun/texto_utf8.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "comun/numeros_json.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {
namespace {

void clave(std::string& s, std::string_view nombre) {
    s.push_back('"');
    s.append(nombre);
    s.append("\":");
}

void entero(std::string& s, std::uint64_t v) { fmt::format_to(std::back_inserter(s), "{}", v); }
void entero_con_signo(std::string& s, std::int64_t v) { fmt::format_to(std::back_inserter(s), "{}", v); }
void booleano(std::string& s, bool v) { s.append(v ? "true" : "false"); }

void texto_o_nulo(std::string& s, const std::optional<std::string>& v) {
    if (v) comun::escribir_texto_json(s, *v);
    else s.append("null");
}

std::string duracion_de_segundos(std::uint64_t s) { return fmt::format("{}:{:02}", s / 60, s % 60); }

}  // namespace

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
    clave(s, "anio");
    if (a.anio) entero_con_signo(s, *a.anio);
    else s.append("null");
    s.push_back(',');
    clave(s, "caratula"); texto_o_nulo(s, a.caratula); s.push_back(',');
    clave(s, "historia"); comun::escribir_texto_json(s, a.historia); s.push_back(',');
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

std::string etiqueta_formato(std::string_view ruta, std::uint32_t frecuencia, std::uint32_t bits) {
    // Nombre del archivo: lo que sigue a la última '/' (sin barras finales).
    while (ruta.size() > 1 && ruta.back() == '/') ruta.remove_suffix(1);
    std::size_t barra = ruta.rfind('/');
    std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    std::optional<std::string_view> extension;
    std::size_t punto = nombre.rfind('.');
    if (nombre != ".." && punto != std::string_view::npos && punto > 0) extension = nombre.substr(punto + 1);
    std::string ext = "FLAC";
    if (extension && comun::es_utf8_valido(*extension)) {
        ext.assign(*extension);
        for (char& c : ext)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (ext == "DSF" || ext == "DFF") return "SACD DSD (1-bit)";
    return fmt::format("{} {}kHz / {}-bit", ext, frecuencia / 1000, bits);
}

std::string texto_duracion(double segundos) {
    if (!(segundos > 0.0)) return "0:00";
    constexpr double TOPE = 18446744073709551616.0;  // 2^64
    std::uint64_t s = segundos >= TOPE ? std::numeric_limits<std::uint64_t>::max()
                                       : static_cast<std::uint64_t>(segundos);
    return duracion_de_segundos(s);
}

std::string texto_duracion_acotada(double segundos) {
    if (!(segundos > 0.0)) return "0:00";
    constexpr double TOPE = 4294967295.0;
    std::uint64_t s = segundos >= TOPE ? 4294967295u : static_cast<std::uint64_t>(segundos);
    return duracion_de_segundos(s);
}

std::optional<std::string> texto_parametro(std::string_view peticion, std::string_view clave_buscada) {
    std::size_t fin_linea = peticion.find("\r\n");
    std::string_view linea = fin_linea == std::string_view::npos ? peticion : peticion.substr(0, fin_linea);
    std::size_t k = linea.find(clave_buscada);
    if (k == std::string_view::npos) return std::nullopt;
    std::string_view valor = linea.substr(k + clave_buscada.size());
    std::size_t fin = valor.find('&');
    if (fin == std::string_view::npos) fin = valor.find(' ');
    if (fin != std::string_view::npos) valor = valor.substr(0, fin);
    return decodificar_url(valor);
}

}  // namespace ridazer::remoto
