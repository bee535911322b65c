#include "remoto/organo_transporte_audio_espacial.h"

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

std::uint8_t hora_circadiana(std::chrono::system_clock::time_point ahora) {
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(ahora.time_since_epoch()).count();
    if (segundos < 0) return 21;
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
