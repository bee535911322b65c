/*
 * Builds the 63 Hilbert coefficients once, on the first call. Only even taps are set, each to
 * 2/((k − 31)π) times a Blackman-Harris window; k − 31 is then odd, so the division never hits
 * zero. The constructor stores these taps reversed for the even-parity dot product.
 */
#include "motor/cadena_dsp/envolvente_hilbert.h"

#include <cmath>
#include <numbers>

namespace ridazer::motor {

const std::array<float, TAPS_HILBERT>& coeficientes_hilbert() {
    static const std::array<float, TAPS_HILBERT> h = [] {
        std::array<float, TAPS_HILBERT> c{};
        constexpr double pi = std::numbers::pi;
        for (std::size_t k = 0; k < TAPS_HILBERT; k += 2) {
            const double kd = static_cast<double>(k);
            const double ventana = 0.35875 - 0.48829 * std::cos(2 * pi * kd / 62) +
                                   0.14128 * std::cos(4 * pi * kd / 62) - 0.01168 * std::cos(6 * pi * kd / 62);
            c[k] = static_cast<float>(2.0 / ((kd - 31.0) * pi) * ventana);
        }
        return c;
    }();
    return h;
}

EnvolventeHilbert::EnvolventeHilbert() {
    const auto& h = coeficientes_hilbert();
    for (std::size_t k = 0; k < MITAD; ++k) coef_[MITAD - 1 - k] = h[2 * k];
}

}  // namespace ridazer::motor
