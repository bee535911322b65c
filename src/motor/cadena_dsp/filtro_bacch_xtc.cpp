/*
 * Runs a two-channel crosstalk canceller as a pair of 64-tap FIR filters: each output sums the
 * direct filter over its own channel's history and the cross filter over the other channel's.
 * disenar_filtro_xtc gets the path delay and cross level from angle and distance through
 * geometria_xtc. It then builds direct and cross spectra in 128 bins, with a gamma-dependent limit
 * on the inversion, and turns them into taps by a windowed inverse DFT over a shared cosine/sine
 * table. procesar only reads those taps, so the design must run again after any change to angle,
 * distance, gamma or rate.
 */
#include "motor/cadena_dsp/filtro_bacch_xtc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

namespace {
constexpr float DOS_PI = 2.0f * std::numbers::pi_v<float>;

// cos y sen de 2π·m/128: el producto k·n de la síntesis sólo cuenta módulo 128.
struct TablaGiro {
    std::array<float, BINS_XTC> cos{}, sen{};
    TablaGiro() {
        for (std::size_t m = 0; m < BINS_XTC; ++m) {
            const float a = DOS_PI * static_cast<float>(m) / static_cast<float>(BINS_XTC);
            cos[m] = std::cos(a);
            sen[m] = std::sin(a);
        }
    }
};
// Built on the first call and shared by every later design.
const TablaGiro& tabla_giro() {
    static const TablaGiro t;
    return t;
}
}  // namespace

void FiltroBacchXtc::procesar(float& l, float& r) {
    historia_izquierda[indice] = l;
    historia_derecha[indice] = r;
    float sl = 0.0f, sr = 0.0f;
    // At most 128 taps are read, matching the history ring; with longitud 64 only directo[0..63]
    // count.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(longitud, MUESTRAS_HISTORIA_XTC));
    for (std::size_t k = 0; k < n; ++k) {
        // Tap k pairs with the input k frames back; the unsigned wrap plus mask works because 128
        // is a power of two.
        const std::size_t j = (indice - k) & (MUESTRAS_HISTORIA_XTC - 1);
        sl += directo[k] * historia_izquierda[j] + cruzado[k] * historia_derecha[j];
        sr += directo[k] * historia_derecha[j] + cruzado[k] * historia_izquierda[j];
    }
    indice = (indice + 1) & (MUESTRAS_HISTORIA_XTC - 1);
    l = std::clamp(sl, -1.0f, 1.0f);
    r = std::clamp(sr, -1.0f, 1.0f);
}

void FiltroBacchXtc::limpiar_historia() {
    historia_izquierda.fill(0.0f);
    historia_derecha.fill(0.0f);
    indice = 0;
}

GeometriaXtc geometria_xtc(float angulo, float distancia) {
    GeometriaXtc g;
    // With the default 30° and 1.2 m: s ≈ 0.259, delta ≈ 0.0453, tau ≈ 1.32e−4 s and a raw level
    // of 1.2/1.2125 ≈ 0.990, clamped to 0.985.
    const float s = std::sin(angulo * std::numbers::pi_v<float> / 180.0f / 2.0f);
    g.delta = 0.175f * s;
    g.tau = g.delta / 343.0f;
    const float d = distancia;
    g.nivel_cruzado = std::clamp(d / std::sqrt(d * d + g.delta * g.delta + 2.0f * d * g.delta * s), 0.92f, 0.985f);
    return g;
}

void disenar_filtro_xtc(FiltroBacchXtc& x) {
    const GeometriaXtc geo = geometria_xtc(x.angulo, x.distancia);
    // Gamma from dB to a linear gain; the default 6 dB gives about 1.995.
    const float beta = std::pow(10.0f, x.gamma / 20.0f);
    const float fs = static_cast<float>(x.frecuencia_muestreo);

    // Espectros directo y cruzado en los 128 bins (hasta justo debajo de fs).
    std::array<float, BINS_XTC> hd_re{}, hd_im{}, hc_re{}, hc_im{};
    for (std::size_t k = 0; k < BINS_XTC; ++k) {
        // Bin k sits at k·fs/128, so the bins run from 0 up to fs − fs/128 rather than stopping at
        // fs/2.
        const float f = static_cast<float>(k) * fs / static_cast<float>(BINS_XTC);
        const float q = f / 2500.0f;
        const float gk = geo.nivel_cruzado / std::sqrt(1.0f + q * q);  // sombra de la cabeza
        const float fase = DOS_PI * f * geo.tau;
        const float c = gk * std::cos(fase);
        const float s = gk * std::sin(fase);
        // k_mas and k_menos are the squared magnitudes of 1 + g·e^{jφ} and 1 − g·e^{jφ}, with g
        // the shadowed cross level and φ the path-delay phase.
        const float k_mas = (1.0f + c) * (1.0f + c) + s * s;
        const float k_menos = (1.0f - c) * (1.0f - c) + s * s;
        auto regularizado = [beta](float kk) {
            const float raiz = std::sqrt(kk);
            // A squared magnitude whose root is at least 1/beta is used as is; below that,
            // root/beta becomes the denominator.
            return raiz >= 1.0f / beta ? kk : raiz / beta;
        };
        const float den_mas = regularizado(k_mas);
        const float den_menos = regularizado(k_menos);
        const float ip_re = (1.0f + c) / den_mas, ip_im = s / den_mas;
        const float im_re = (1.0f - c) / den_menos, im_im = -s / den_menos;
        // Direct and cross spectra are the half-sum and the half-difference of the two inverted
        // terms.
        hd_re[k] = (ip_re + im_re) / 2.0f;
        hd_im[k] = (ip_im + im_im) / 2.0f;
        hc_re[k] = (ip_re - im_re) / 2.0f;
        hc_im[k] = (ip_im - im_im) / 2.0f;
    }

    // Síntesis inversa con ventana de Blackman de 64 tomas.
    const TablaGiro& t = tabla_giro();
    x.directo.fill(0.0f);
    x.cruzado.fill(0.0f);
    for (std::size_t n = 0; n < TOMAS_XTC; ++n) {
        const float a = DOS_PI * static_cast<float>(n) / static_cast<float>(TOMAS_XTC);
        // Blackman window over the 64 taps; at n = 0 it is 0.42 − 0.5 + 0.08 = 0.
        const float w = 0.42f - 0.5f * std::cos(a) + 0.08f * std::cos(2.0f * a);
        float sd = 0.0f, sc = 0.0f;
        for (std::size_t k = 0; k < BINS_XTC; ++k) {
            // Only k·n modulo 128 matters for the rotation, so k = 3, n = 50 reads table entry 150
            // & 127 = 22.
            const std::size_t m = (k * n) & (BINS_XTC - 1);
            sd += hd_re[k] * t.cos[m] - hd_im[k] * t.sen[m];
            sc += hc_re[k] * t.cos[m] - hc_im[k] * t.sen[m];
        }
        x.directo[n] = w / static_cast<float>(BINS_XTC) * sd;
        x.cruzado[n] = w / static_cast<float>(BINS_XTC) * sc;
    }
    // El camino directo nunca se anula.
    if (std::fabs(x.directo[0]) < 0.1f) x.directo[0] += 0.85f;
    // longitud is set back to 64 by every design.
    x.longitud = TOMAS_XTC;
}

}  // namespace ridazer::motor
