#pragma once
// Las vistas de la biblioteca que el arranque entrega a cada subsistema, todas
// sobre el mismo gestor compartido: la del hilo de la interfaz (sólo intentos
// de cerrojo), la del servidor HTTP, la del trabajador de precarga y los
// servicios de biblioteca del manejador IPC.
#include <memory>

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

// Para el servidor HTTP: cada operación toma el cerrojo del gestor.
std::shared_ptr<remoto::AccesoBiblioteca> acceso_biblioteca_http(std::shared_ptr<GestorCompartido> gestor);

// Para la ruta del análisis musical: la fila guardada bajo el cerrojo del gestor.
std::shared_ptr<remoto::AccesoAnalisisMusical> acceso_analisis_http(std::shared_ptr<GestorCompartido> gestor);

// Para el trabajador de precarga: filas de pistas CUE y la lista activa.
std::shared_ptr<motor::ResolutorPistas> resolutor_pistas(std::shared_ptr<GestorCompartido> gestor);

// Rellena los servicios de biblioteca del manejador IPC (favoritos, carpetas
// de música, cancionero).
void enlazar_servicios_biblioteca(ServiciosIpc& servicios, std::shared_ptr<GestorCompartido> gestor);

}  // namespace ridazer::nucleo
