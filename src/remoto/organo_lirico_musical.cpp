/*
 * HTTP route handlers for the songbook, chord audio, lyrics, translation and stored musical
 * analysis, plus the small request readers they share. Each handler takes a SolicitudHttp, reads
 * its parameters from the raw request text or from a JSON body, calls the access object held in
 * the request context, and writes exactly one response on the connection. The songbook routes go
 * through cancionero(), which has already answered with a failure when it returns null, so a
 * handler must return at once in that case. Query values are searched for across the whole request
 * text, not only the query string. Lyrics and translation work is passed to
 * organo_lirico_musical_letra.
 */
#include "remoto/organo_lirico_musical.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "biblioteca/claves_texto.h"
#include "comun/texto_utf8.h"
#include "mensajes/actividad.h"
#include "mensajes/cola_comandos.h"
#include "musica/acordes.h"
#include "musica/sintetizador_karplus_strong.h"
#include "plataforma/procesos.h"
#include "remoto/acceso_analisis.h"
#include "remoto/acceso_cancionero.h"
#include "remoto/manejadores_rutas.h"
#include "remoto/organo_lirico_musical_letra.h"
#include "remoto/organo_transporte_audio.h"

namespace ridazer::remoto {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view SIN_CANCIONERO = "El cancionero no está disponible en este reproductor";

// Dumps compactly with no indentation and without escaping non-ASCII. Invalid UTF-8 in a string is
// replaced rather than throwing, so a bad byte coming from the songbook cannot abort the response.
std::string volcar(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string recortado(std::string_view t) { return std::string(biblioteca::recortar(t)); }

// El cancionero del contexto; sin él contesta el fallo de la ruta y da nulo.
AccesoCancionero* cancionero(SolicitudHttp& s) {
    // The failure response has already been written at this point, so a caller that gets null must
    // not write a second one.
    if (!s.ctx.cancionero) responder_fallo(s.conexion, FormaFallo::Json, SIN_CANCIONERO);
    return s.ctx.cancionero.get();
}

// El cuerpo como JSON. Uno vacío es un objeto vacío (valen los valores por
// omisión); uno que no es JSON, o que llegó más corto de lo que anunció, da el
// texto del error.
struct CuerpoJson {
    json valor = json::object();
    std::optional<std::string> error;
};

// A Content-Length header is checked only when it parses completely as a number. For example, a
// header of 120 with 80 body bytes received gives the "incomplete" error, while a malformed header
// value is ignored. A blank body keeps the empty object and no error. Parsing runs without
// exceptions, so a body that is not JSON comes back as a discarded value together with the error
// text.
CuerpoJson leer_cuerpo(const SolicitudHttp& s) {
    CuerpoJson c;
    const std::string_view cuerpo = s.peticion.cuerpo;
    if (auto largo = valor_cabecera(s.texto, "Content-Length")) {
        std::uint64_t anunciado = 0;
        auto [p, ec] = std::from_chars(largo->data(), largo->data() + largo->size(), anunciado);
        if (ec == std::errc() && p == largo->data() + largo->size() && anunciado > cuerpo.size()) {
            c.error = "El cuerpo de la petición llegó incompleto";
            return c;
        }
    }
    if (comun::en_blanco(cuerpo)) return c;
    c.valor = json::parse(cuerpo, nullptr, false);
    if (c.valor.is_discarded()) c.error = "El cuerpo de la petición no es JSON válido";
    return c;
}

// Un id: sólo un entero JSON que quepa en 64 bits con signo.
std::optional<std::int64_t> leer_id(const json& j, const char* clave) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(clave);
    if (it == j.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> leer_texto(const json& j, const char* clave) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(clave);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

void responder_json_lirico(plataforma::SocketTcp& conexion, std::string_view cuerpo) { responder_json(conexion, cuerpo); }


// A NUL byte is rejected up front because the string becomes a filesystem path.
bool carpeta_remota_permitida(std::string_view ruta, AccesoBiblioteca* biblioteca) {
    if (!biblioteca || ruta.find('\0') != std::string_view::npos) return false;
    const fs::path pedida(std::string{ruta});
    if (!pedida.is_absolute()) return false;
    for (const auto& parte : pedida)
        if (parte == "..") return false;
    // El antecesor más cercano que existe: lo que falta se creará debajo de él.
    std::error_code ec;
    fs::path existente = pedida;
    // The error_code overload keeps exists() from throwing, and an error counts as "does not
    // exist", so the walk moves up again. For example, with only /musica present,
    // /musica/nuevo/sub is checked as /musica. Reaching a root that is its own parent without
    // finding anything refuses the path.
    while (!fs::exists(existente, ec)) {
        if (existente == existente.parent_path()) return false;
        existente = existente.parent_path();
    }
    return ruta_remota_permitida(existente.native(), biblioteca);
}

// ---------------------------------------------------------------- rutas

void api_cancionero(SolicitudHttp& s) {
    AccesoCancionero* c = cancionero(s);
    if (!c) return;
    // A blank q= is treated the same as no filter.
    std::optional<std::string> filtro = texto_parametro(s.texto, "q=");
    if (filtro && comun::en_blanco(*filtro)) filtro.reset();
    json r;
    r["canciones"] = c->listar(filtro);
    r["ok"] = true;
    r["total"] = r["canciones"].size();
    responder_json_lirico(s.conexion, volcar(r));
}

void api_cancionero_carpeta(SolicitudHttp& s) {
    AccesoCancionero* c = cancionero(s);
    if (!c) return;
    json r;
    // The method is taken from the first four bytes of the request line, so any request other than
    // POST reads the current folder.
    if (s.texto.substr(0, 4) == "POST") {
        // Body errors are not reported separately here. A discarded, incomplete or non-object body
        // has no "ruta" string, so it ends up as "Ruta vacía".
        const std::string ruta = recortado(leer_texto(leer_cuerpo(s).valor, "ruta").value_or(""));
        if (ruta.empty()) return responder_json_lirico(s.conexion, json_fallo("Ruta vacía"));
        // Loopback peers may choose any folder, and only peers on the network are limited to the
        // music roots.
        if (!s.conexion.par_es_bucle_local() && !carpeta_remota_permitida(ruta, s.ctx.biblioteca.get()))
            return responder_json_lirico(s.conexion, json_fallo("Carpeta no permitida desde la red"));
        auto resumen = c->cambiar_carpeta(ruta);
        // The error text returned by cambiar_carpeta is passed on to the client as the failure
        // message.
        if (!resumen) return responder_json_lirico(s.conexion, json_fallo(resumen.error()));
        r["ok"] = true;
        r["resumen"] = std::move(*resumen);
        r["ruta"] = ruta;
    } else {
        const CarpetaCancionero carpeta = c->carpeta();
        r["ok"] = true;
        r["ruta"] = carpeta.ruta;
        r["total_canciones"] = carpeta.total_canciones;
    }
    responder_json_lirico(s.conexion, volcar(r));
}

void api_cancionero_guardar(SolicitudHttp& s) {
    AccesoCancionero* c = cancionero(s);
    if (!c) return;
    const CuerpoJson cuerpo = leer_cuerpo(s);
    if (cuerpo.error) return responder_json_lirico(s.conexion, json_fallo(*cuerpo.error));
    const json& j = cuerpo.valor;
    HojaRecibida h;
    h.id = leer_id(j, "id");
    h.pista_id = leer_id(j, "pista_id");
    // Only track ids of 1 or more are kept. The song id itself is passed on unchecked, and its
    // absence is left to guardar to interpret.
    if (h.pista_id && *h.pista_id < 1) h.pista_id.reset();
    h.titulo = recortado(leer_texto(j, "titulo").value_or("Canción Sin Título"));
    h.artista = recortado(leer_texto(j, "artista").value_or("Artista"));
    h.tonalidad = leer_texto(j, "tonalidad");
    h.afinacion = leer_texto(j, "afinacion").value_or("E A D G B E");
    h.formato = leer_texto(j, "formato").value_or("lacuerda_txt");
    h.contenido = leer_texto(j, "contenido_cifrado").value_or("");
    // The reply always carries the full unfiltered list. A failed save still answers with ok
    // false, id 0 and the error text.
    const std::optional<std::int64_t> guardado = c->guardar(h);
    json r;
    r["artista"] = h.artista;
    r["canciones"] = c->listar(std::nullopt);
    if (!guardado) r["error"] = "No se pudo guardar el arreglo en el cancionero";
    r["id"] = guardado.value_or(0);
    r["ok"] = guardado.has_value();
    r["titulo"] = h.titulo;
    responder_json_lirico(s.conexion, volcar(r));
}

void api_cancionero_eliminar(SolicitudHttp& s) {
    AccesoCancionero* c = cancionero(s);
    if (!c) return;
    // A body that is missing, invalid or incomplete yields no id, and the id becomes 0. An id
    // below 1 short-circuits to ok false without calling eliminar.
    const std::int64_t id = leer_id(leer_cuerpo(s).valor, "id").value_or(0);
    const bool ok = id >= 1 && c->eliminar(id);
    json r;
    r["canciones"] = c->listar(std::nullopt);
    r["id"] = id;
    r["ok"] = ok;
    responder_json_lirico(s.conexion, volcar(r));
}

void api_cancionero_escanear(SolicitudHttp& s) {
    AccesoCancionero* c = cancionero(s);
    if (!c) return;
    EscaneoCancionero e = c->escanear();
    json r;
    r["canciones"] = std::move(e.canciones);
    r["ok"] = true;
    r["resumen"] = std::move(e.resumen);
    responder_json_lirico(s.conexion, volcar(r));
}

void api_cancionero_diagrama_svg(SolicitudHttp& s) {
    const std::string acorde = texto_parametro(s.texto, "acorde=").value_or("");
    // The chord text is used exactly as received, with no URL decoding, unlike
    // sonido_acorde_pedido.
    const musica::DigitacionElegida elegida = musica::mejor_digitacion(acorde, 440.0);
    responder_svg(s.conexion, musica::dibujar_diagrama_acorde(elegida.forma));
}

void api_cancionero_abrir_carpeta(SolicitudHttp& s) {
    AccesoCancionero* c = cancionero(s);
    if (!c) return;
    const std::string carpeta = c->directorio();
    std::error_code ec;
    // Any failure to open the folder on the desktop is ignored. The reply is ok with the folder
    // path converted to valid UTF-8.
    if (!carpeta.empty() && fs::is_directory(carpeta, ec)) (void)plataforma::abrir_con_escritorio(carpeta);
    json r;
    r["ok"] = true;
    r["ruta"] = comun::utf8_con_reemplazo(carpeta);
    responder_json_lirico(s.conexion, volcar(r));
}

// The key may match anywhere in the line, the headers or the body, and the first match wins.
std::optional<std::string_view> valor_de_peticion(std::string_view texto, std::string_view clave) {
    const std::size_t k = texto.find(clave);
    if (k == std::string_view::npos) return std::nullopt;
    std::string_view valor = texto.substr(k + clave.size());
    // If neither '&' nor ' ' follows, both finds return npos and the value runs to the end. For
    // example, "acorde=Am&art=1 HTTP/1.1" gives "Am".
    return valor.substr(0, std::min(valor.find('&'), valor.find(' ')));
}

// For example, "+12" gives 12, "-3" gives -3, and "+-3", "12x", an empty value or a value past
// INT64 range all give nothing. from_chars reports overflow through ec, so an out-of-range value
// is rejected rather than clamped.
std::optional<std::int64_t> entero_de_peticion(std::string_view texto, std::string_view clave) {
    std::optional<std::string_view> leido = valor_de_peticion(texto, clave);
    if (!leido) return std::nullopt;
    std::string_view valor = *leido;
    // from_chars admite el "-" pero no el "+".
    if (valor.starts_with('+')) {
        valor.remove_prefix(1);
        if (valor.starts_with('-')) return std::nullopt;
    }
    std::int64_t n = 0;
    const auto [fin, ec] = std::from_chars(valor.data(), valor.data() + valor.size(), n);
    if (ec != std::errc() || fin != valor.data() + valor.size()) return std::nullopt;
    return n;
}

std::uint8_t octeto_de_peticion(std::string_view texto, std::string_view clave) {
    std::string_view valor = valor_de_peticion(texto, clave).value_or("");
    if (valor.starts_with('+')) valor.remove_prefix(1);
    // The digits-only check also rejects a "-" and a second sign. For example, "+7" gives 7, while
    // "300", "-1" and "" give 0.
    if (valor.empty() || !std::all_of(valor.begin(), valor.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    unsigned n = 0;
    const auto [fin, ec] = std::from_chars(valor.data(), valor.data() + valor.size(), n);
    if (ec != std::errc() || fin != valor.data() + valor.size() || n > 255) return 0;
    return static_cast<std::uint8_t>(n);
}

std::vector<float> sonido_acorde_pedido(std::string_view texto, std::uint32_t frecuencia) {
    const std::string acorde = decodificar_url(valor_de_peticion(texto, "acorde=").value_or(""));
    musica::ParametrosRasgueo p;
    // Un acorde vacío o desconocido suena con las cuerdas al aire.
    if (auto f = musica::frecuencias_acorde(acorde)) p.frecuencias = std::move(*f);
    else p.frecuencias.assign(musica::CUERDAS_AL_AIRE_HZ.begin(), musica::CUERDAS_AL_AIRE_HZ.end());
    p.articulacion = octeto_de_peticion(texto, "art=");
    p.perfil_cuerpo = octeto_de_peticion(texto, "cuerpo=");
    // An articulation of 1 plays for 2.6 seconds, and every other value plays for 2.2.
    p.duracion_s = p.articulacion == 1 ? 2.6 : 2.2;
    p.rasgueo_ms = 22.0F;
    p.frecuencia_muestreo = frecuencia;
    const std::vector<float> mono = musica::rasguear_acorde(p);
    // Las locuciones del reproductor son estéreo intercalado.
    std::vector<float> estereo(mono.size() * 2);
    // Each mono sample is written to both the left and the right slot, so 1000 mono samples become
    // 2000 floats.
    for (std::size_t i = 0; i < mono.size(); ++i) estereo[2 * i] = estereo[2 * i + 1] = mono[i];
    return estereo;
}

void api_sonar_acorde(SolicitudHttp& s) {
    // El sonido del programa se hace a la frecuencia actual de la salida.
    std::uint32_t frecuencia = 44100;
    if (s.ctx.servicios && s.ctx.servicios->frecuencia_salida)
        if (const std::uint32_t hz = s.ctx.servicios->frecuencia_salida(); hz != 0) frecuencia = hz;
    std::vector<float> estereo = sonido_acorde_pedido(s.texto, frecuencia);
    mensajes::marcar_actividad();
    // Without a command queue the sound is built and dropped, but the reply still says ok.
    if (s.ctx.cola_comandos)
        mensajes::empujar_comando(*s.ctx.cola_comandos,
                                  mensajes::ComandoCola::EmitirLocucion{std::move(estereo), frecuencia});
    responder_json_lirico(s.conexion, R"({"ok":true,"algoritmo":"Karplus-Strong Physical Modeling"})");
}

void api_letra(SolicitudHttp& s) {
    if (!s.ctx.letras) return responder_fallo(s.conexion, FormaFallo::LetraNoEncontrada, "");
    // With no shared track index, position 0 is used.
    const std::uint64_t indice = s.ctx.indice_pista ? s.ctx.indice_pista->load() : 0;
    responder_json_lirico(s.conexion, responder_letra(*s.ctx.letras, s.texto, indice));
}

void api_traducir_letra(SolicitudHttp& s) {
    if (!s.ctx.letras)
        return responder_json_lirico(s.conexion, R"({"exito":false,"letra_espanol":"","sincronizada":false})");
    responder_json_lirico(s.conexion, responder_traduccion(*s.ctx.letras, s.texto));
}

void api_analisis_musical(SolicitudHttp& s) {
    const std::optional<std::int64_t> id = entero_de_peticion(s.texto, "id=");
    const std::uint64_t indice = s.ctx.indice_pista ? s.ctx.indice_pista->load() : 0;
    // La vista toma y suelta el cerrojo del gestor; se contesta después.
    const AnalisisGuardado a = s.ctx.analisis ? s.ctx.analisis->analisis(id, indice) : AnalisisGuardado{};
    switch (a.estado) {
        case EstadoAnalisisGuardado::SinPistaActiva:
            return responder_json_lirico(s.conexion, R"({"encontrado":false,"mensaje":"No hay pista activa"})");
        case EstadoAnalisisGuardado::SinAnalisis:
            return responder_json_lirico(
                s.conexion, R"({"encontrado":false,"mensaje":"Pista sin preprocesamiento acústico registrado"})");
        case EstadoAnalisisGuardado::Encontrado:
            // An empty stored analysis is sent as "{}" so that the body is always valid JSON.
            return responder_json_lirico(s.conexion, a.json.empty() ? std::string_view("{}") : a.json);
    }
}

}  // namespace ridazer::remoto
