/*
 * Routes each HTTP connection, one request per connection. The request is read into the worker's
 * buffer and the request line is parsed. Oversized or truncated requests are answered first, then
 * OPTIONS preflights. Host, Origin and Sec-Fetch-Site are checked, and then the connection goes to
 * one handler: the interface page, web fonts, CSS, an exact entry of `TABLA`, or the page again as
 * the fallback. `forma_fallo_de` and `responder_fallo` shape a rejection the way each route
 * normally fails.
 */
#include "remoto/enrutador_http.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <optional>

#include <nlohmann/json.hpp>

#include "comun/texto_ascii.h"
#include "remoto/fuentes_web.h"
#include "remoto/manejadores_rutas.h"
#include "remoto/organo_telemetria.h"
#include "remoto/pagina_interfaz.h"

namespace ridazer::remoto {
namespace {

using F = FormaFallo;

// Lookup is linear with exact comparison, so "/api/pistas/" or a different case does not match.
// The array size must equal the number of entries, because missing ones would be zero-filled. Two
// paths share `api_espacialidad`.
const std::array<Ruta, 34> TABLA = {{
    {"/api/cd", api_cd, F::JsonMinusculas},
    {"/api/cue", api_cue, F::JsonMinusculas},
    {"/api/cue_config", api_cue_config, F::JsonMinusculas},
    {"/api/comando", api_comando, F::Acuse},
    {"/api/crossfeed", api_espacialidad, F::JsonMinusculas},
    {"/api/inmersivo", api_espacialidad, F::JsonMinusculas},
    {"/api/circadiano", api_circadiano, F::JsonMetodos},
    {"/stream.flac", api_stream_flac, F::SinRespuesta},
    {"/api/telemetria", api_telemetria, F::Json},
    {"/api/pistas", api_pistas, F::Json},
    {"/api/albumes", api_albumes, F::Json},
    {"/api/caratula", api_caratula, F::NoEncontrado},
    {"/api/foto_artista", api_foto_artista, F::NoEncontrado},
    {"/api/insignia", api_insignia, F::NoEncontrado},
    {"/api/escanear", api_escanear, F::Json},
    {"/api/like_pista", api_like_pista, F::Json},
    {"/api/like_album", api_like_album, F::Json},
    {"/api/interpretes", api_interpretes, F::Json},
    {"/api/estadisticas", api_estadisticas, F::Json},
    {"/api/carpetas_musica", api_carpetas_musica, F::Json},
    {"/api/carpetas_musica/agregar", api_carpetas_musica_agregar, F::Json},
    {"/api/carpetas_musica/eliminar", api_carpetas_musica_eliminar, F::Json},
    {"/api/carpetas_musica/restaurar_defecto", api_carpetas_musica_restaurar, F::Json},
    {"/api/letra", api_letra, F::LetraNoEncontrada},
    {"/api/traducir_letra", api_traducir_letra, F::Json},
    {"/api/analisis_musical", api_analisis_musical, F::AnalisisNoEncontrado},
    {"/api/sonar_acorde", api_sonar_acorde, F::Json},
    {"/api/cancionero", api_cancionero, F::Json},
    {"/api/cancionero/guardar", api_cancionero_guardar, F::Json},
    {"/api/cancionero/carpeta", api_cancionero_carpeta, F::Json},
    {"/api/cancionero/eliminar", api_cancionero_eliminar, F::Json},
    {"/api/cancionero/escanear", api_cancionero_escanear, F::Json},
    {"/api/cancionero/diagrama_svg", api_cancionero_diagrama_svg, F::Json},
    {"/api/cancionero/abrir_carpeta", api_cancionero_abrir_carpeta, F::Json},
}};

constexpr std::string_view TEXTO_RECHAZO = "Petición rechazada: su origen no es este reproductor";
constexpr std::string_view TEXTO_CABECERAS_CORTADAS = "Petición rechazada: sus cabeceras no caben en el búfer";

// "host:puerto" → host y puerto (0 si no lo lleva o no se lee).
struct HostPuerto {
    std::string_view host;
    std::string_view puerto;
};
// Examples: "equipo:8080" gives "equipo" and "8080". "[::1]:80" keeps the brackets in the host and
// gives "80". A bare "::1" has more than one colon and is returned whole with no port. A '[' with
// no ']' is also returned whole.
HostPuerto separar_host(std::string_view v) {
    if (!v.empty() && v.front() == '[') {
        std::size_t cierre = v.find(']');
        if (cierre == std::string_view::npos) return {v, {}};
        std::string_view resto = v.substr(cierre + 1);
        return {v.substr(0, cierre + 1), (!resto.empty() && resto.front() == ':') ? resto.substr(1) : std::string_view{}};
    }
    std::size_t dos = v.rfind(':');
    if (dos == std::string_view::npos || v.find(':') != dos) return {v, {}};
    return {v.substr(0, dos), v.substr(dos + 1)};
}

bool es_ipv4(std::string_view h) {
    in_addr a{};
    return inet_pton(AF_INET, std::string(h).c_str(), &a) == 1;
}
bool es_ipv6_entre_corchetes(std::string_view h) {
    if (h.size() < 3 || h.front() != '[' || h.back() != ']') return false;
    in6_addr a{};
    return inet_pton(AF_INET6, std::string(h.substr(1, h.size() - 2)).c_str(), &a) == 1;
}
bool es_bucle_local(std::string_view h_minusculas) {
    if (h_minusculas == "localhost" || h_minusculas == "[::1]") return true;
    return es_ipv4(h_minusculas) && h_minusculas.substr(0, 4) == "127.";
}

}  // namespace

std::span<const Ruta> tabla_rutas() { return TABLA; }

const Ruta* buscar_ruta(std::string_view ruta) {
    for (const Ruta& r : TABLA)
        if (r.ruta == ruta) return &r;
    return nullptr;
}

FormaFallo forma_fallo_de(std::string_view ruta) {
    const Ruta* r = buscar_ruta(ruta);
    if (r) return r->fallo;
    // A route missing from the table gets the interface page, so it fails by closing without a
    // reply. Font files get a 404 instead.
    return es_ruta_fuentes(ruta) ? FormaFallo::NoEncontrado : FormaFallo::SinRespuesta;
}

void responder_fallo(plataforma::SocketTcp& conexion, FormaFallo forma, std::string_view texto) {
    switch (forma) {
        case FormaFallo::Json: responder_json(conexion, json_fallo(texto)); break;
        case FormaFallo::JsonMinusculas: responder_json_minusculas(conexion, json_fallo(texto)); break;
        case FormaFallo::JsonMetodos: responder_json_con_metodos(conexion, json_fallo(texto)); break;
        case FormaFallo::Acuse: responder_acuse(conexion); break;
        case FormaFallo::NoEncontrado: responder_no_encontrado(conexion); break;
        case FormaFallo::LetraNoEncontrada: responder_json(conexion, "{\"encontrada\":false}"); break;
        case FormaFallo::AnalisisNoEncontrado: {
            nlohmann::ordered_json j;
            j["encontrado"] = false;
            j["mensaje"] = std::string(texto);
            // The error handler `replace` substitutes invalid UTF-8 in `texto` instead of letting
            // dump throw.
            responder_json(conexion, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            break;
        }
        case FormaFallo::SinRespuesta: break;
    }
}

namespace {

// ¿Es `h` el nombre de esta máquina, solo o seguido de un dominio?
bool es_nombre_propio(std::string_view h, std::string_view nombre) {
    if (nombre.empty() || h.size() < nombre.size() || h.compare(0, nombre.size(), nombre) != 0) return false;
    if (h.size() == nombre.size()) return true;
    // With the name "equipo", both "equipo" and "equipo.lan" pass. "equipo." and "equipos" fail.
    return h[nombre.size()] == '.' && h.size() > nombre.size() + 1;
}

// Rutas de imágenes: otra página puede pedirlas con una etiqueta de imagen.
bool es_ruta_imagen(std::string_view ruta) {
    return ruta == "/api/caratula" || ruta == "/api/foto_artista" || ruta == "/api/insignia";
}

bool host_admitido(std::string_view h, const ServidorPropio& propio) {
    // Literal addresses are always accepted, and the machine name is only asked for when the host
    // is something else.
    if (h == "localhost" || es_ipv4(h) || es_ipv6_entre_corchetes(h)) return true;
    return propio.nombre_equipo && es_nombre_propio(h, propio.nombre_equipo());
}

bool origen_admitido(std::string_view origen, const std::optional<std::string_view>& host,
                     const ServidorPropio& propio) {
    std::string o = comun::minusculas_ascii(origen);
    constexpr std::string_view ESQUEMA = "http://";
    // The comparison is made in lowercase, so an opaque "null" origin and any https origin fail
    // here.
    if (o.compare(0, ESQUEMA.size(), ESQUEMA) != 0) return false;  // "null" incluido
    std::string_view resto = std::string_view(o).substr(ESQUEMA.size());
    if (host && resto == comun::minusculas_ascii(*host)) return true;
    // Cualquier nombre de bucle local con el puerto propio es este mismo servidor.
    HostPuerto hp = separar_host(resto);
    std::string_view puerto = hp.puerto.empty() ? std::string_view("80") : hp.puerto;
    return es_bucle_local(hp.host) && propio.puerto && puerto == std::to_string(propio.puerto());
}

}  // namespace

bool peticion_admitida(std::string_view texto, std::string_view ruta, const ServidorPropio& propio) {
    auto host = valor_cabecera(texto, "Host");
    // A request with no Host header skips this check, and only the host part, without the port, is
    // compared.
    if (host && !host_admitido(comun::minusculas_ascii(separar_host(*host).host), propio)) return false;
    if (auto origen = valor_cabecera(texto, "Origin"); origen && !origen_admitido(*origen, host, propio)) return false;
    // Image routes are exempt because an image tag on another site may request them. Non-API paths
    // (the page, fonts, CSS) are not checked for Sec-Fetch-Site at all.
    if (ruta.substr(0, 5) == "/api/" && !es_ruta_imagen(ruta)) {
        if (auto sitio = valor_cabecera(texto, "Sec-Fetch-Site")) {
            std::string v = comun::minusculas_ascii(*sitio);
            if (v == "cross-site" || v == "same-site") return false;
        }
    }
    return true;
}

void atender_conexion_http(plataforma::SocketTcp& conexion, ContextoHttp& ctx, std::string& buffer) {
    // TCP_NODELAY y los plazos de recepción y envío vienen del oyente (enlazar_servidor_http).
    LecturaPeticion lectura = leer_peticion_http(conexion, buffer);
    // Zero bytes means nothing was read. Whether the peer hung up is reported separately in
    // `fin_del_par`.
    if (lectura.bytes == 0) {
        // El cliente cerró sin pedir nada (una conexión abierta de antemano y
        // no usada): se corta en seco, y su extremo no queda en TIME_WAIT
        // ocupando un puerto. Un cliente mudo que sigue abierto se cierra normal.
        if (lectura.fin_del_par) conexion.cerrar_en_seco();
        return;
    }
    if (lectura.excesiva) {
        responder_demasiado_grande(conexion);
        return;
    }
    std::string_view texto(buffer.data(), lectura.bytes);
    auto peticion = parsear_linea_peticion(texto);
    // A truncated request is never routed, but a recognised route still answers in its own failure
    // shape. Unparsable or unknown paths get the generic header-too-large response.
    if (lectura.cabeceras_cortadas) {
        // Lo que pasó del búfer nunca se vio (un Origin, por ejemplo): no se enruta.
        FormaFallo forma = peticion ? forma_fallo_de(peticion->ruta) : FormaFallo::SinRespuesta;
        if (forma == FormaFallo::SinRespuesta) responder_cabeceras_demasiado_grandes(conexion);
        else responder_fallo(conexion, forma, TEXTO_CABECERAS_CORTADAS);
        return;
    }
    // A request line that cannot be parsed gets no reply.
    if (!peticion) return;
    // Preflights are answered before the admission check, so they are never rejected by Host or
    // Origin.
    if (peticion->metodo == "OPTIONS") {
        responder_preflight(conexion);
        return;
    }
    const std::string_view ruta = peticion->ruta;
    // Both lambdas capture by reference and only run while `peticion_admitida` is working, so
    // nothing they refer to outlives this scope.
    const ServidorPropio propio{[&] { return conexion.puerto_local(); },
                                [&] { return ctx.telemetria ? ctx.telemetria->magic_dns.leer() : std::string(); }};
    if (!peticion_admitida(texto, ruta, propio)) {
        responder_fallo(conexion, forma_fallo_de(ruta), TEXTO_RECHAZO);
        return;
    }
    // La respuesta entera tiene un plazo: un cliente que lee unos bytes de vez
    // en cuando no retiene al trabajador. (Un manejador que emite un flujo largo
    // puede moverlo.)
    conexion.fijar_limite_envio(std::chrono::steady_clock::now() + ctx.plazo_respuesta);
    SolicitudHttp s{conexion, texto, *peticion, ctx};
    // Paths shorter than four characters, such as "/", go straight to the interface page.
    if (ruta.size() < 4) {
        servir_interfaz(s);
        return;
    }
    // Fonts are checked before CSS, so the font stylesheet under the font prefix is served by
    // `servir_fuentes`.
    if (es_ruta_fuentes(ruta)) {
        servir_fuentes(s);
        return;
    }
    bool hoja = (ruta.size() > 4 && ruta.substr(0, 5) == "/css/") ||
                (ruta.size() >= 4 && ruta.substr(ruta.size() - 4) == ".css");
    // When `servir_css` returns false, the path falls through to the table lookup and then to the
    // page.
    if (hoja && servir_css(conexion, ruta)) return;
    if (const Ruta* r = buscar_ruta(ruta)) {
        r->manejador(s);
        return;
    }
    // Any unmatched path gets the interface page rather than a 404.
    servir_interfaz(s);
}

}  // namespace ridazer::remoto
