/*
 * Builds the shared bus and sends system notices. One channel object is made and placed in both
 * the sending and receiving fields, so every copy of NervioSistema reaches the same queue. Each
 * notice is logged to stderr when its level is serious, then stamped with wall-clock milliseconds
 * and offered to the channel.
 */
#include "remoto/nervio_sistema.h"

#include <fmt/format.h>

#include "comun/consola.h"
#include "comun/reloj.h"

namespace ridazer::remoto {

NervioSistema crear_nervio_sistema() {
    auto canal = std::make_shared<CanalEventos>();
    // Both fields get the same pointer, so anything sent through emisor_eventos is read from
    // receptor_eventos.
    return NervioSistema{canal, canal, mensajes::crear_cola_comandos()};
}

void emitir_evento(CanalEventos& emisor, mensajes::CanalEvento canal, mensajes::NivelEvento nivel,
                   std::string_view codigo, std::string descripcion) {
    // The log line must be formatted here, before descripcion is moved into the event below.
    if (nivel == mensajes::NivelEvento::Advertencia || nivel == mensajes::NivelEvento::ErrorCritico)
        comun::linea_error(fmt::format("⚠️ [Nervio Emisión - {}] {}: {}", codigo, descripcion,
                                       mensajes::mostrar_canal_evento(canal)));
    mensajes::EventoSistema e;
    e.descripcion = std::move(descripcion);
    e.codigo = codigo;
    e.timestamp_ms = comun::ms_desde_epoca();
    e.nivel = nivel;
    e.canal = canal;
    emisor.intentar_enviar(std::move(e));
}

void emitir_evento_texto(CanalEventos& emisor, mensajes::CanalEvento canal, mensajes::NivelEvento nivel,
                         std::string_view codigo, std::string_view descripcion) {
    emitir_evento(emisor, canal, nivel, codigo, std::string(descripcion));
}

}  // namespace ridazer::remoto
