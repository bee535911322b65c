// El manejador de mensajes IPC de la página con cualquier texto: JSON roto,
// tipos cambiados, números fuera de rango. Sin servicios: las acciones directas
// no hacen nada; las órdenes encoladas se sacan y se tiran en cada vuelta.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mensajes/cola_comandos.h"
#include "nucleo/manejar_ipc.h"

namespace n = ridazer::nucleo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    static n::ContextoIpc contexto = [] {
        n::ContextoIpc c;
        c.cola_comandos = ridazer::mensajes::crear_cola_comandos();
        c.frecuencia_dispositivo_hz = 48000;
        return c;
    }();
    n::manejar_ipc(contexto, std::string_view(reinterpret_cast<const char*>(datos), tamano));
    while (contexto.cola_comandos->sacar()) {
    }
    return 0;
}
