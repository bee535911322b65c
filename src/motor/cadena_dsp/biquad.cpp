/*
 * Computes normalized coefficients for a Biquad. disenar_biquad stores the requested parameters
 * and derives one of six second-order responses from the sample rate. disenar_subsonico fixes a
 * second-order high-pass at 18 Hz. Both write only the coefficient and descriptive fields, so the
 * per-channel memory in estado carries over when a filter is redesigned while audio runs.
 */
#include "motor/cadena_dsp/biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

void disenar_biquad(Biquad& bq, TipoBiquad tipo, float frecuencia, float ganancia_db, float q, double fs) {
    bq.tipo = tipo;
    bq.frecuencia = frecuencia;
    bq.ganancia = ganancia_db;
    // Q is floored at 0.05, so the division for alfa stays finite when q is zero or negative.
    bq.q = std::max(q, 0.05f);
    // The negated comparison also sends a NaN rate to the identity. With fs = 20 the upper limit
    // is 9.8 Hz, which is below 10 Hz, so the section passes samples unchanged.
    if (!bq.activo || (tipo == TipoBiquad::Pico && std::fabs(ganancia_db) < 0.02f) || !(0.49 * fs >= 10.0)) {
        bq.poner_identidad();
        return;
    }
    // Example: 30000 Hz at fs = 44100 is pulled down to 21609 Hz, which keeps w below π.
    const double f0 = std::clamp(static_cast<double>(frecuencia), 10.0, 0.49 * fs);
    const double w = 2.0 * std::numbers::pi * f0 / fs;
    const double c = std::cos(w);
    const double alfa = std::sin(w) / (2.0 * static_cast<double>(bq.q));
    // A is the square root of the linear gain, so +6 dB gives about 1.995.
    const double A = std::pow(10.0, static_cast<double>(ganancia_db) / 40.0);
    const double raiz = 2.0 * std::sqrt(A) * alfa;
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (tipo) {
        case TipoBiquad::Pico:
            b0 = 1 + alfa * A;
            b1 = -2 * c;
            b2 = 1 - alfa * A;
            a0 = 1 + alfa / A;
            a1 = -2 * c;
            a2 = 1 - alfa / A;
            break;
        case TipoBiquad::EstanteGraves:
            b0 = A * ((A + 1) - (A - 1) * c + raiz);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - raiz);
            a0 = (A + 1) + (A - 1) * c + raiz;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - raiz;
            break;
        case TipoBiquad::EstanteAgudos:
            b0 = A * ((A + 1) + (A - 1) * c + raiz);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - raiz);
            a0 = (A + 1) - (A - 1) * c + raiz;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - raiz;
            break;
        case TipoBiquad::PasoBajo:
            b0 = (1 - c) / 2;
            b1 = 1 - c;
            b2 = (1 - c) / 2;
            a0 = 1 + alfa;
            a1 = -2 * c;
            a2 = 1 - alfa;
            break;
        case TipoBiquad::PasoAlto:
            b0 = (1 + c) / 2;
            b1 = -(1 + c);
            b2 = (1 + c) / 2;
            a0 = 1 + alfa;
            a1 = -2 * c;
            a2 = 1 - alfa;
            break;
        case TipoBiquad::Rechazo:
            b0 = 1;
            b1 = -2 * c;
            b2 = 1;
            a0 = 1 + alfa;
            a1 = -2 * c;
            a2 = 1 - alfa;
            break;
    }
    // Dividing by a0 leaves a0 implicitly equal to 1, which is the form Biquad::procesar
    // evaluates.
    bq.b0 = b0 / a0;
    bq.b1 = b1 / a0;
    bq.b2 = b2 / a0;
    bq.a1 = a1 / a0;
    bq.a2 = a2 / a0;
}

void disenar_subsonico(Biquad& bq, double fs) {
    bq.tipo = TipoBiquad::PasoAlto;
    bq.frecuencia = 18.0f;
    if (!(fs > 0.0)) {
        bq.poner_identidad();
        return;
    }
    const double w = 2.0 * std::numbers::pi * 18.0 / fs;
    const double c = std::cos(w);
    // With Q fixed at 1/√2, sin(w)/(2Q) reduces to sin(w)/√2.
    const double alfa = std::sin(w) / std::numbers::sqrt2;
    bq.b0 = (1 + c) / (2 * (1 + alfa));
    bq.b1 = -(1 + c) / (1 + alfa);
    bq.b2 = bq.b0;
    bq.a1 = -2 * c / (1 + alfa);
    bq.a2 = (1 - alfa) / (1 + alfa);
}

}  // namespace ridazer::motor
