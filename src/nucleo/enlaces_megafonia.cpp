#include "nucleo/enlaces_megafonia.h"

#include "biblioteca/consultas_ajustes.h"
#include "locucion/alertas.h"

namespace ridazer::nucleo {

EnlacesMegafonia crear_enlaces_megafonia(const remoto::NervioSistema& nervio,
                                         std::shared_ptr<std::atomic<std::uint32_t>> tasa_actual,
                                         std::uint32_t frecuencia_arranque,
                                         std::shared_ptr<biblioteca::BaseDatosCompartida> base,
                                         locucion::MotoresLocucion motores) {
    EnlacesMegafonia e;
    e.cola = nervio.cola_comandos;
    e.frecuencia_salida = [tasa_actual, frecuencia_arranque]() -> std::uint32_t {
        const std::uint32_t t = tasa_actual ? tasa_actual->load() : 0;
        return t != 0 ? t : frecuencia_arranque;
    };
    // Sólo el cerrojo de la base, un instante: nunca el del gestor.
    e.ajustes = [base](std::string_view clave) -> std::optional<std::string> {
        if (!base) return std::nullopt;
        auto bd = base->bloquear();
        return biblioteca::leer_configuracion(*bd, clave);
    };
    locucion::MegafoniaLocuciones::Opciones o;
    o.motores = std::move(motores);
    o.avisar_rechazo = [emisor = nervio.emisor_eventos](std::string_view descripcion) {
        if (emisor)
            remoto::emitir_evento_texto(*emisor, mensajes::CanalEvento::Audio, mensajes::NivelEvento::Advertencia,
                                        "LOCUCION_RECHAZADA", descripcion);
    };
    e.megafonia = std::make_shared<locucion::MegafoniaLocuciones>(std::move(o));
    return e;
}

void lanzar_anuncio(const EnlacesMegafonia& e, std::string texto, std::string voz, std::uint8_t motor,
                    std::string alerta, std::uint32_t frecuencia) {
    // La configuración lee tres ajustes bajo el cerrojo de la base (una
    // importación o un reescaneo pueden tenerlo un segundo) y crea dos carpetas:
    // la arma el hilo de la megafonía, no quien pide (la ventana, el servidor).
    auto configurar = [ajustes = e.ajustes] { return locucion::crear_configuracion_megafonia(".", ajustes); };
    locucion::lanzar_locucion(*e.megafonia, std::move(configurar), std::move(texto), std::move(voz), motor,
                              std::move(alerta), frecuencia, e.cola);
}

void enlazar_megafonia_ipc(ServiciosIpc& s, const EnlacesMegafonia& e) {
    s.lanzar_locucion = [e](const PeticionLocucion& p) { lanzar_anuncio(e, p.texto, p.voz, p.motor, p.alerta, p.frecuencia_hz); };
    // El carillón sale de la caché: el hilo de la interfaz no lo recalcula.
    s.cargar_alerta = [](const std::string& nombre, std::uint32_t hz) { return locucion::cargar_alerta(nombre, hz); };
    s.frecuencia_salida = e.frecuencia_salida;
}

void enlazar_megafonia_http(remoto::ServiciosRemotos& s, const EnlacesMegafonia& e) {
    s.lanzar_locucion = [e](const remoto::PeticionLocucion& p) {
        lanzar_anuncio(e, p.texto, p.voz, p.motor, p.alerta, p.frecuencia);
    };
    s.generar_chime = locucion::chime_en_cache;
    s.frecuencia_salida = e.frecuencia_salida;
}

}  // namespace ridazer::nucleo
