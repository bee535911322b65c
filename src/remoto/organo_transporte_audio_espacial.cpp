/*
 * Handles the spatial-audio route and the circadian route. api_espacialidad reads a mode and up to
 * three crosstalk-canceller parameters from the raw request text. It queues at most one
 * ConfigurarBacch and one ConmutarCrossfeed, marking activity before each, and answers with the
 * mode it read. api_circadiano takes the hour at a fixed UTC−3 offset from the system clock and
 * returns what the metrics hook gives for that hour.
 */
#include "remoto/organo_transporte_audio_espacial.h"

#include <algorithm>

#include <fmt/format.h>

#include "mensajes/actividad.h"
#include "remoto/manejadores_rutas.h"

namespace ridazer::remoto {

std::string_view nombre_modo_espacial(std::uint8_t modo) {
    switch (modo) {
        case 1: return "BACCH 3D Parlantes (XTC 180°)";
        case 2: return "Auriculares 3D Holográfico (Woodworth Anti-IHL)";
        case 3: return "Crossfeed Estudio Linkwitz (-4.5 dB)";
        case 4: return "Inmersión Sala Sinfónica (3D Reflexiones)";
        default: return "Bypass Directo (Bit-Perfect 1:1)";
    }
}

namespace {

// Valores por omisión y límites del cancelador de diafonía.
constexpr float ANGULO_DEFECTO = 30.0f, DISTANCIA_DEFECTO = 1.5f, GAMMA_DEFECTO = 6.0f;

void empujar(mensajes::ColaComandos& cola, mensajes::ComandoCola c) {
    mensajes::marcar_actividad();
    mensajes::empujar_comando(cola, std::move(c));
}

}  // namespace

// A POST with no mode at all still queues mode 0. A GET switches mode only when "modo=" appears
// somewhere in the request, headers and body included. The reply reports the parsed mode even when
// nothing was queued or there is no queue.
void api_espacialidad(SolicitudHttp& s) {
    const std::string_view texto = s.texto;
    // 1. El modo: "modo=" de la consulta, o si no aparece, "modo" del JSON.
    std::uint8_t modo = 0;
    if (auto q = valor_consulta(texto, "modo=")) {
        // A value that doesn't parse, or that exceeds 255, becomes 0, the bypass mode. The query
        // form wins over the JSON field when both appear.
        modo = static_cast<std::uint8_t>(leer_natural(*q, 255).value_or(0));
    } else if (auto j = valor_json_crudo(texto, "\"modo\":")) {
        modo = static_cast<std::uint8_t>(leer_natural(*j, 255).value_or(0));
    }
    // 2-3. Los parámetros del cancelador, si llega alguno.
    const auto angulo = valor_parametro(texto, "angulo=", "\"angulo\":");
    const auto distancia = valor_parametro(texto, "distancia=", "\"distancia\":");
    const auto gamma = valor_parametro(texto, "gamma=", "\"gamma\":");
    // Parameters that were not sent take their defaults before clamping, so "angulo=90" alone
    // queues ConfigurarBacch{60, 1.5, 6}.
    if (s.ctx.cola_comandos && (angulo || distancia || gamma)) {
        empujar(*s.ctx.cola_comandos, mensajes::ComandoCola::ConfigurarBacch{
                                          std::clamp(angulo.value_or(ANGULO_DEFECTO), 10.0f, 60.0f),
                                          std::clamp(distancia.value_or(DISTANCIA_DEFECTO), 0.5f, 5.0f),
                                          std::clamp(gamma.value_or(GAMMA_DEFECTO), 3.0f, 12.0f)});
    }
    // 4. Un POST, o un "modo=" en cualquier sitio, cambia el modo.
    if (s.ctx.cola_comandos && (texto.starts_with("POST") || texto.find("modo=") != std::string_view::npos))
        empujar(*s.ctx.cola_comandos, mensajes::ComandoCola::ConmutarCrossfeed{modo});
    // 5. El modo leído, aunque no se haya encolado.
    responder_json_minusculas(
        s.conexion, fmt::format("{{\"status\":\"ok\",\"modo\":{},\"nombre\":\"{}\"}}", modo, nombre_modo_espacial(modo)));
}

std::uint8_t hora_circadiana(std::chrono::system_clock::time_point ahora) {
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(ahora.time_since_epoch()).count();
    if (segundos < 0) return 21;
    // The UTC hour of the day plus 21, which is −3 modulo 24: 02:30 UTC gives 23, and 10:00 UTC
    // gives 31, then 7.
    const auto hora = (segundos % 86400) / 3600 + 21;
    return static_cast<std::uint8_t>(hora >= 24 ? hora - 24 : hora);
}

std::string cuerpo_circadiano(const ServiciosRemotos* servicios, std::uint8_t hora) {
    if (servicios == nullptr || !servicios->metricas_circadianas) return "{}";
    std::string cuerpo = servicios->metricas_circadianas(hora);
    return cuerpo.empty() ? "{}" : cuerpo;
}

void api_circadiano(SolicitudHttp& s) {
    responder_json_con_metodos(
        s.conexion, cuerpo_circadiano(s.ctx.servicios.get(), hora_circadiana(std::chrono::system_clock::now())));
}

}  // namespace ridazer::remoto
