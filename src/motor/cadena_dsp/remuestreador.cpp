/*
 * Builds a 64-phase, 16-tap windowed-sinc table once and evaluates it over a 17-frame interleaved
 * window around a read position. crear_resampler_sinc fills the table and then sets the rates,
 * while fijar_tasas_resampler only stores the rates and their ratio and clears the history.
 * interpolar either applies the phase nearest the fractional position or blends the two
 * neighbouring phases. When the phase index reaches 64, it steps to phase 0 of the next frame.
 */
#include "motor/cadena_dsp/remuestreador.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

namespace {

constexpr double PI = std::numbers::pi;

void construir_tabla(std::array<double, FASES_SINC * TOMAS_SINC>& t) {
    for (std::size_t i = 0; i < FASES_SINC; ++i) {
        // Tap j sits at offset j − 8 + fase from the read point, so phase 0 puts the sinc peak on
        // tap 8 and the other taps near zero.
        const double fase = static_cast<double>(i) / FASES_SINC;
        double suma = 0.0;
        for (std::size_t j = 0; j < TOMAS_SINC; ++j) {
            const double u = (static_cast<double>(j) + fase) / TOMAS_SINC;
            const double w = 0.35875 - 0.48829 * std::cos(2 * PI * u) + 0.14128 * std::cos(4 * PI * u) -
                             0.01168 * std::cos(6 * PI * u);
            const double x = static_cast<double>(j) - 8.0 + fase;
            const double v = std::fabs(x) < 1e-9 ? w : w * std::sin(PI * x) / (PI * x);
            t[i * TOMAS_SINC + j] = v;
            suma += v;
        }
        // Each phase is divided by its own sum, giving unity gain at DC; a sum near zero is left
        // as it is.
        if (std::fabs(suma) > 1e-9)
            for (std::size_t j = 0; j < TOMAS_SINC; ++j) t[i * TOMAS_SINC + j] /= suma;
    }
}

// Una fase sobre el cuadro base b (índice dentro de `cuadros`): Σ tabla[j]·x[b + 8 − j].
inline void aplicar_fase(const double* fase, const float* cuadros, std::size_t b, double& l, double& r) {
    double sl = 0.0, sr = 0.0;
    for (std::size_t j = 0; j < TOMAS_SINC; ++j) {
        // Frames are interleaved left/right; for b = 7 the taps span frames 15 down to 0, and for
        // b = 8 frames 16 down to 1.
        const std::size_t k = 2 * (b + 8 - j);
        sl += fase[j] * cuadros[k];
        sr += fase[j] * cuadros[k + 1];
    }
    l = sl;
    r = sr;
}

}  // namespace

ResamplerSinc crear_resampler_sinc(double entrada, double salida) {
    ResamplerSinc r;
    construir_tabla(r.tabla);
    fijar_tasas_resampler(r, entrada, salida);
    return r;
}

void fijar_tasas_resampler(ResamplerSinc& r, double entrada, double salida) {
    r.frecuencia_entrada = entrada;
    r.frecuencia_salida = salida;
    // For example, 44100 in and 48000 out gives 0.91875; an output rate below 1 counts as 1.
    r.razon = entrada / std::max(salida, 1.0);
    r.historia.fill(0.0);
}

void ResamplerSinc::interpolar(const float* cuadros, double frac, float& l, float& r) const {
    // El cuadro f está en la posición 7 de `cuadros`; la fase 64 es la 0 del siguiente.
    const double p = std::clamp(frac, 0.0, 1.0) * FASES_SINC;
    double yl = 0.0, yr = 0.0;
    if (modo == 1) {
        // frac = 0.995 gives p = 63.68, which rounds to 64 and becomes phase 0 one frame later.
        std::size_t i = static_cast<std::size_t>(std::lround(p));
        const std::size_t base = CUADROS_ANTES_SINC + (i >= FASES_SINC ? 1 : 0);
        i %= FASES_SINC;
        aplicar_fase(&tabla[i * TOMAS_SINC], cuadros, base, yl, yr);
    } else {
        // Every mode other than 1 takes this blend. frac = 0.99 gives i0 = 63 and t = 0.36, with
        // phase 0 of the next frame as the upper neighbour; frac = 1 gives t = 1 and reads that
        // frame alone.
        const std::size_t i0 = std::min<std::size_t>(static_cast<std::size_t>(p), FASES_SINC - 1);
        const double t = p - static_cast<double>(i0);
        const std::size_t i1 = i0 + 1;
        double l0, r0, l1, r1;
        aplicar_fase(&tabla[i0 * TOMAS_SINC], cuadros, CUADROS_ANTES_SINC, l0, r0);
        if (i1 < FASES_SINC)
            aplicar_fase(&tabla[i1 * TOMAS_SINC], cuadros, CUADROS_ANTES_SINC, l1, r1);
        else
            aplicar_fase(&tabla[0], cuadros, CUADROS_ANTES_SINC + 1, l1, r1);
        yl = l0 + t * (l1 - l0);
        yr = r0 + t * (r1 - r0);
    }
    l = static_cast<float>(yl);
    r = static_cast<float>(yr);
}

}  // namespace ridazer::motor
