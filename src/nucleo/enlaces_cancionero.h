#pragma once
// El cancionero sobre el gestor compartido: la vista que usan las rutas HTTP
// y el cuerpo del hilo de escaneo que lanza la página.
#include <memory>

#include "biblioteca/gestor_biblioteca.h"
#include "remoto/acceso_cancionero.h"

namespace ridazer::nucleo {

// Para el servidor HTTP: cada operación toma el cerrojo del gestor (y dentro,
// el de la base) sólo mientras lo necesita.
std::shared_ptr<remoto::AccesoCancionero> acceso_cancionero_http(std::shared_ptr<biblioteca::GestorCompartido> gestor);

// Cuerpo de "escaner-cancionero-async": escanea la carpeta del cancionero bajo
// el cerrojo del gestor y anuncia las cuentas en la consola.
void hilo_escaneo_cancionero(biblioteca::GestorCompartido& gestor);

}  // namespace ridazer::nucleo
