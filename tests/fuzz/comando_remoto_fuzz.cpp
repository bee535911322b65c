// El reconocedor de órdenes de "/api/comando": una petición entera (JSON o
// texto) de un cliente cualquiera, sin biblioteca ni servicios. Lo que encola se
// saca y se tira en cada vuelta.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mensajes/cola_comandos.h"
#include "remoto/organo_transporte_audio.h"

namespace r = ridazer::remoto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    static ridazer::mensajes::ColaComandos cola;
    static std::atomic<bool> salida_movil{false};
    static std::atomic<std::uint64_t> indice_pista{0};
    if (tamano == 0) return 0;
    // El primer byte elige si el cliente es de bucle local; el resto es la petición.
    r::EntornoComandoRemoto entorno{cola, salida_movil, indice_pista, nullptr, nullptr, (datos[0] & 1) != 0};
    const std::string_view texto(reinterpret_cast<const char*>(datos + 1), tamano - 1);
    r::ejecutar_comando_remoto(texto, entorno);
    while (cola.sacar()) {
    }
    return 0;
}
