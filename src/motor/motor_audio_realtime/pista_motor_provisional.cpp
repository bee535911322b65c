// Provisional: sustitúyase por las definiciones reales junto a PistaEnRam
// (motor/precarga_ram) y bórrese este archivo.
#include "motor/motor_audio_realtime/pista_motor.h"

namespace ridazer::motor {

DatosPistaMotor datos_pista_motor(const PistaEnRam&) { return {}; }

void procesar_digicom_pista(PistaEnRam&, std::string_view) {}

comun::Resultado<std::shared_ptr<PistaEnRam>> cargar_pista_en_ram(const std::string&, double, double) {
    return comun::Fallo("Precarga en RAM aún no disponible");
}

}  // namespace ridazer::motor
