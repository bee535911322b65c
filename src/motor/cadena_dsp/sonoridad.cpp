/*
 * Sets up the bass and treble loudness shelves and redesigns both whenever the volume changes.
 * Below 0.98, the boost grows linearly as the volume falls, up to +6.5 dB of bass and +2.8 dB of
 * treble at zero.
 */
#include "motor/cadena_dsp/sonoridad.h"

#include <algorithm>
#include <cmath>

namespace ridazer::motor {

CompensacionSonoridad::CompensacionSonoridad(float tasa) : frecuencia_muestreo(tasa) {
    graves.activo = true;
    agudos.activo = true;
    graves.tipo = TipoBiquad::EstanteGraves;
    graves.frecuencia = 75.0f;
    graves.q = 0.65f;
    agudos.tipo = TipoBiquad::EstanteAgudos;
    agudos.frecuencia = 11000.0f;
    agudos.q = 0.7071f;
}

void actualizar_sonoridad(CompensacionSonoridad& s, float volumen) {
    // A NaN volume becomes 0, which gives the full boost. Example: volume 0.5 gives +3.25 dB of
    // bass and +1.4 dB of treble.
    s.volumen = std::isnan(volumen) ? 0.0f : std::clamp(volumen, 0.0f, 1.0f);
    float db_graves = 0.0f, db_agudos = 0.0f;
    if (s.volumen < 0.98f && s.activa) {
        db_graves = 6.5f * (1.0f - s.volumen);
        db_agudos = 2.8f * (1.0f - s.volumen);
    }
    disenar_biquad(s.graves, TipoBiquad::EstanteGraves, 75.0f, db_graves, 0.65f, s.frecuencia_muestreo);
    disenar_biquad(s.agudos, TipoBiquad::EstanteAgudos, 11000.0f, db_agudos, 0.7071f, s.frecuencia_muestreo);
}

}  // namespace ridazer::motor
