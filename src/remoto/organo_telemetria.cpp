#include "remoto/organo_telemetria.h"

namespace ridazer::remoto {

std::shared_ptr<EstadoTelemetria> crear_estado_telemetria() { return std::make_shared<EstadoTelemetria>(); }

}  // namespace ridazer::remoto
