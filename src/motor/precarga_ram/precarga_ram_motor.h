#pragma once
// Una `PistaEnRam` tal como la leen los decks del motor: sus muestras como
// `MuestrasPista` (lectura sin cerrojo ni espera) y los datos que el motor
// copia al instalarla.
#include <memory>

#include "motor/motor_audio_realtime/pista_motor.h"
#include "motor/precarga_ram/precarga_ram.h"

namespace ridazer::motor {

// Vista de las muestras de la pista para los decks; comparte las muestras.
std::shared_ptr<const MuestrasPista> muestras_para_motor(const PistaEnRam& pista);

// Los datos de instalación: ruta, tasa, offset, duración (`segundos_en_ram` en
// este momento), con pérdida, ganancia, tamaño, sonoridad y las muestras.
DatosPistaMotor datos_motor_de_pista(const PistaEnRam& pista);

// `precargar_en_ram` con la pista en un asa compartida, como la entrega el
// trabajador de precarga.
comun::Resultado<std::shared_ptr<PistaEnRam>> precargar_compartida(const std::string& ruta, double offset_segundos,
                                                                   double duracion_conocida);

}  // namespace ridazer::motor
