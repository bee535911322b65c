#pragma once
// Compensación de sonoridad del volumen: por debajo de 0,98 realza los graves
// (estante a 75 Hz, hasta +6,5 dB) y los agudos (estante a 11 kHz, hasta
// +2,8 dB) en proporción a lo que se bajó el volumen.
#include "motor/cadena_dsp/biquad.h"

namespace ridazer::motor {

struct CompensacionSonoridad {
    Biquad graves;   // estante de graves, 75 Hz, q 0,65
    Biquad agudos;   // estante de agudos, 11 kHz, q 0,7071
    float frecuencia_muestreo = 0.0f;
    float volumen = 1.0f;
    bool activa = true;

    explicit CompensacionSonoridad(float tasa = 0.0f);
    // ¿Filtran los estantes con el volumen actual?
    bool filtra() const { return activa && volumen < 0.98f; }
};

// Guarda el volumen (recortado a 0..1) y rediseña los dos estantes.
void actualizar_sonoridad(CompensacionSonoridad& s, float volumen);

}  // namespace ridazer::motor
