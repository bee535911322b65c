#pragma once
// NervioSistema: el bus que el arranque crea una vez y reparte (servidor HTTP,
// manejador IPC, bucle de la interfaz): el canal de avisos `EventoSistema` y
// la cola de órdenes al hilo de la interfaz. Cada copia comparte los mismos
// objetos.
#include <memory>
#include <string>
#include <string_view>

#include "comun/canales.h"
#include "mensajes/cola_comandos.h"
#include "mensajes/evento_sistema.h"

namespace ridazer::remoto {

// Canal sin límite de muchos emisores y muchos receptores: cada aviso lo toma
// un solo receptor.
using CanalEventos = comun::Canal<mensajes::EventoSistema>;

struct NervioSistema {
    std::shared_ptr<CanalEventos> emisor_eventos;
    std::shared_ptr<CanalEventos> receptor_eventos;  // el mismo canal, del lado que recibe
    std::shared_ptr<mensajes::ColaComandos> cola_comandos;
};

// Un canal de avisos nuevo y una cola de órdenes vacía.
NervioSistema crear_nervio_sistema();

// Emite un aviso: los de nivel Advertencia o ErrorCritico se escriben además en
// stderr ("⚠️ [Nervio Emisión - <código>] <descripción>: <canal>"). Se sella con
// el reloj de pared y se envía; sin receptor se suelta. Nunca espera.
void emitir_evento(CanalEventos& emisor, mensajes::CanalEvento canal, mensajes::NivelEvento nivel,
                   std::string_view codigo, std::string descripcion);
void emitir_evento_texto(CanalEventos& emisor, mensajes::CanalEvento canal, mensajes::NivelEvento nivel,
                         std::string_view codigo, std::string_view descripcion);

}  // namespace ridazer::remoto
