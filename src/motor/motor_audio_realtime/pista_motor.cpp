// Lo que el motor toma de una `PistaEnRam`: sus datos al instalarla (con el
// acceso sin esperas a sus muestras), la carga en RAM para el trabajador de
// precarga.
#include "motor/motor_audio_realtime/pista_motor.h"

#include "motor/precarga_ram/precarga_ram.h"
#include "motor/precarga_ram/precarga_ram_motor.h"

namespace ridazer::motor {

DatosPistaMotor datos_pista_motor(const PistaEnRam& p) {
    DatosPistaMotor d = datos_motor_de_pista(p);
    // El fin de pista de los decks usa la duración declarada (0 si el archivo
    // no la dice): lo decodificado al instalarla no es el final.
    d.duracion_segundos = p.duracion_segundos;
    return d;
}

comun::Resultado<std::shared_ptr<PistaEnRam>> cargar_pista_en_ram(const std::string& ruta, double offset_segundos,
                                                                  double duracion_conocida) {
    return precargar_compartida(ruta, offset_segundos, duracion_conocida);
}

}  // namespace ridazer::motor
