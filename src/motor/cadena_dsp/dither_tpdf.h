#pragma once
// Dither TPDF con conformado de ruido de primer orden (1 − 0,5·z⁻¹) hacia la
// rejilla de 24 bits de 8.388.607 pasos por unidad. Un generador xorshift64*
// por canal; el error de conformado se pone a cero al apagar el dither, los
// generadores siguen su secuencia.
#include <array>
#include <cmath>
#include <cstdint>

namespace ridazer::motor {

inline constexpr double PASOS_REJILLA_24 = 8388607.0;  // 2^23 − 1

struct DitherTpdf {
    std::array<std::uint64_t, 2> estado_aleatorio{0x9703C0F7584F52B7ull, 0xCF7B75AA72E23CAFull};
    std::array<double, 2> error{0.0, 0.0};

    static std::uint64_t xorshift(std::uint64_t s) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s;
    }
    // Un valor uniforme en [−0,5, 0,5) del generador del canal.
    double uniforme(unsigned canal) {
        std::uint64_t& s = estado_aleatorio[canal];
        s = xorshift(s);
        const std::uint64_t r = s * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(r) * 0x1p-64 - 0.5;
    }
    double procesar(double x, unsigned canal) {
        if (!std::isfinite(x)) {  // ni sale ni se queda en el error
            error[canal] = 0.0;
            return 0.0;
        }
        const double u1 = uniforme(canal);
        const double u2 = uniforme(canal);
        const double t = (u1 + u2) / PASOS_REJILLA_24;
        double& e = error[canal];
        const double conformada = x - 0.5 * e;
        const double q = std::round((conformada + t) * PASOS_REJILLA_24) / PASOS_REJILLA_24;
        e = q - conformada;
        return q < -1.0 ? -1.0 : (q > 1.0 ? 1.0 : q);
    }
    void limpiar_error() { error = {0.0, 0.0}; }
};

}  // namespace ridazer::motor
