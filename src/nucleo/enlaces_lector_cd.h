#pragma once
// La unidad óptica del equipo, entregada al ejecutor (en el hilo del lector de
// CD) y al servidor HTTP (en sus trabajadores). Cada uno lee la unidad con su
// propio descriptor: no comparten estado.
#include <memory>

#include "nucleo/ejecutor_ui.h"
#include "plataforma/unidades_opticas.h"
#include "remoto/acceso_lector_cd.h"

namespace ridazer::nucleo {

// Rellena las tres operaciones de CD del ejecutor. La expulsión descarta su error.
void enlazar_lector_cd(ServiciosEjecutor& servicios, std::shared_ptr<plataforma::UnidadesOpticas> unidades);

// Para "/api/cd": el estado leído en el momento.
std::shared_ptr<remoto::AccesoLectorCd> acceso_lector_cd_http(std::shared_ptr<plataforma::UnidadesOpticas> unidades);

}  // namespace ridazer::nucleo
