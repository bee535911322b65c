#pragma once
// La megafonía conectada al resto: la cola de trabajos de locución con sus dos
// hilos, la frecuencia actual de la salida, las credenciales del almacén de
// ajustes y los servicios que usan la página (IPC) y "/api/comando".
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "biblioteca/gestor_biblioteca.h"
#include "locucion/vertebra_locucion.h"
#include "nucleo/manejar_ipc.h"
#include "remoto/contexto_http.h"
#include "remoto/nervio_sistema.h"

namespace ridazer::nucleo {

struct EnlacesMegafonia {
    std::shared_ptr<locucion::MegafoniaLocuciones> megafonia;
    std::shared_ptr<mensajes::ColaComandos> cola;
    locucion::LectorAjustes ajustes;
    // La frecuencia actual de la salida (la de arranque mientras no haya otra).
    std::function<std::uint32_t()> frecuencia_salida;
};

// `tasa_actual`: la celda de la salida con su frecuencia actual (puede ser nula).
EnlacesMegafonia crear_enlaces_megafonia(const remoto::NervioSistema& nervio,
                                         std::shared_ptr<std::atomic<std::uint32_t>> tasa_actual,
                                         std::uint32_t frecuencia_arranque,
                                         std::shared_ptr<biblioteca::BaseDatosCompartida> base,
                                         locucion::MotoresLocucion motores = locucion::motores_reales());

// Encola el trabajo; el hilo de la megafonía que lo atiende crea la
// configuración para la carpeta "." (vuelve sin esperar la base ni el disco).
void lanzar_anuncio(const EnlacesMegafonia& e, std::string texto, std::string voz, std::uint8_t motor,
                    std::string alerta, std::uint32_t frecuencia);

void enlazar_megafonia_ipc(ServiciosIpc& servicios, const EnlacesMegafonia& e);
void enlazar_megafonia_http(remoto::ServiciosRemotos& servicios, const EnlacesMegafonia& e);

}  // namespace ridazer::nucleo
