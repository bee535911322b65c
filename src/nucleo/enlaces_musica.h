#pragma once
// Los acordes sonados: el nombre de un acorde en frecuencias para el manejador
// IPC y el rasgueo de cuerda pulsada para el ejecutor.
#include "nucleo/ejecutor_ui.h"
#include "nucleo/manejar_ipc.h"

namespace ridazer::nucleo {

void enlazar_acordes_ipc(ServiciosIpc& s);
void enlazar_acordes_ejecutor(ServiciosEjecutor& s);

}  // namespace ridazer::nucleo
