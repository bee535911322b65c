#include "nucleo/manejar_ipc.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "comun/consola.h"
#include "nucleo/acciones_ipc.h"

namespace ridazer::nucleo {

std::shared_ptr<comun::TrabajadorSerie> crear_trabajador_acciones_ipc() {
    return std::make_shared<comun::TrabajadorSerie>("ridazer-acciones-ipc", "IPC");
}

void manejar_ipc(ContextoIpc& contexto, std::string_view mensaje) {
    if (!contexto.cola_comandos) return;
    // Lo que no es JSON, no es un objeto o no trae "accion" como texto se
    // descarta sin rastro; igual una acción desconocida.
    const nlohmann::json valor = nlohmann::json::parse(mensaje, nullptr, /*allow_exceptions=*/false);
    if (!valor.is_object()) return;
    const std::string* accion = leer_texto(valor, "accion");
    if (accion == nullptr) return;
    try {
        despachar_accion_ipc(*accion, valor, contexto);
    } catch (const std::exception& e) {
        // Sólo las acciones directas llaman a otros subsistemas; su fallo no
        // debe salir al bucle de la ventana.
        comun::aviso("⚠️", "IPC", "La acción \"" + *accion + "\" falló: " + e.what());
    }
}

}  // namespace ridazer::nucleo
