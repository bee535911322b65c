#pragma once
// Las vistas de la biblioteca que el arranque entrega a cada subsistema, todas
// sobre el mismo gestor compartido: la del hilo de la interfaz (sólo intentos
// de cerrojo), la del servidor HTTP, la del trabajador de precarga y los
// servicios de biblioteca del manejador IPC.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "biblioteca/gestor_biblioteca.h"
#include "motor/precarga_worker.h"
#include "nucleo/biblioteca_ui.h"
#include "nucleo/manejar_ipc.h"
#include "remoto/acceso_analisis.h"
#include "remoto/acceso_biblioteca.h"

namespace ridazer::nucleo {

using GestorCompartido = biblioteca::GestorCompartido;

// Para el ejecutor: nunca espera el cerrojo del gestor.
std::shared_ptr<BibliotecaUi> biblioteca_ui(std::shared_ptr<GestorCompartido> gestor);

// Cambios de carpeta pedidos desde la red: corren de uno en uno en un
// trabajador de la biblioteca ("ridazer-escaner-remoto"), nunca en el hilo que
// los pide; los que llegan mientras uno corre se funden en el siguiente (vale la
// última carpeta pedida). Quien pide espera a que termine un reescaneo que
// empezó después de su petición.
class CambiosCarpetaFusionados : public std::enable_shared_from_this<CambiosCarpetaFusionados> {
public:
    using Reescanear = std::function<void(const std::string& carpeta)>;
    explicit CambiosCarpetaFusionados(Reescanear reescanear) : reescanear_(std::move(reescanear)) {}
    void pedir_y_esperar(const std::string& carpeta);

private:
    void trabajar();
    Reescanear reescanear_;
    std::mutex m_;
    std::condition_variable hecho_;
    std::optional<std::string> pendiente_;
    std::uint64_t pedidas_ = 0;
    std::uint64_t atendidas_ = 0;
    bool trabajando_ = false;
};

// Para el servidor HTTP: los cambios de carpeta van a un trabajador de la
// biblioteca; el resumen de la página, las raíces y la pertenencia de una ruta
// se leen con un intento de cerrojo (con el gestor ocupado, de la última copia
// leída), así un reescaneo largo no detiene a ningún trabajador HTTP.
std::shared_ptr<remoto::AccesoBiblioteca> acceso_biblioteca_http(std::shared_ptr<GestorCompartido> gestor);

// Para la ruta del análisis musical: la fila guardada bajo el cerrojo del gestor.
std::shared_ptr<remoto::AccesoAnalisisMusical> acceso_analisis_http(std::shared_ptr<GestorCompartido> gestor);

// Para el trabajador de precarga: filas de pistas CUE y la lista activa.
std::shared_ptr<motor::ResolutorPistas> resolutor_pistas(std::shared_ptr<GestorCompartido> gestor);

// Rellena los servicios de biblioteca del manejador IPC (favoritos, carpetas
// de música, cancionero).
void enlazar_servicios_biblioteca(ServiciosIpc& servicios, std::shared_ptr<GestorCompartido> gestor);

}  // namespace ridazer::nucleo
