/*
 * Builds and runs an eight-line feedback delay network reverb for one stereo frame at a time.
 * retardos_fdn scales the base lengths to the sample rate and bumps each to a prime, and
 * actualizar_ganancias_fdn turns rt60 and each delay into a per-line feedback gain.
 * configurar_recinto_fdn picks a preset and applies any overrides. procesar reads every line's
 * delayed sample, mixes them through a normalised Hadamard butterfly, low-pass filters each result
 * and writes it back with the new input, then blends wet and dry at equal power. Gains depend on
 * the delays, so every delay change is followed by a gain update.
 */
#include "motor/cadena_dsp/reverberador_fdn.h"

#include <algorithm>
#include <cmath>

namespace ridazer::motor {

namespace {

// Indexed by preset number; configurar_recinto_fdn returns before reading entry 0's values, so
// that entry is only used for its label through preajuste_fdn.
constexpr std::array<PreajusteFdn, PREAJUSTES_FDN> PREAJUSTES = {{
    {"Bypass Directo (Bit-Perfect Puro)", 0.85, 0.28},
    {"Sala Seca de Control (RT60: 0.35s - Monitoreo Crítico)", 0.35, 0.45},
    {"Sala Audiófila Viva (RT60: 0.85s - Living Hi-Fi)", 0.85, 0.30},
    {"Sala de Cámara Íntima (RT60: 1.50s - Acústica de Maderas)", 1.50, 0.25},
    {"Auditorio Sinfónico (RT60: 2.20s - Gran Sala de Ópera)", 2.20, 0.20},
    {"Catedral Magna (RT60: 3.80s - Difusión Sacra Espaciosa)", 3.80, 0.12},
    {"Recinto Personalizado (Ecuación de Sabine en Vivo)", 1.00, 0.28},
}};

// Trial division up to the square root; it only runs when the delays are recomputed, never per
// sample.
bool es_primo(std::uint64_t n) {
    if (n < 2) return false;
    for (std::uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

}  // namespace

// Out-of-range preset numbers fall back to entry 0 instead of indexing past the table.
const PreajusteFdn& preajuste_fdn(std::uint8_t p) { return PREAJUSTES[p < PREAJUSTES_FDN ? p : 0]; }

std::array<std::uint64_t, LINEAS_FDN> retardos_fdn(double fs) {
    // Rates below 44100 are treated as 44100, so the delays never shrink below the base lengths
    // scaled by 44100/48000.
    const double f = std::max(fs, 44100.0);
    std::array<std::uint64_t, LINEAS_FDN> r{};
    for (std::size_t i = 0; i < LINEAS_FDN; ++i) {
        std::uint64_t d = static_cast<std::uint64_t>(std::llround(RETARDOS_BASE_FDN[i] * f / 48000.0));
        if (d <= 2) {
            d = 2;
        } else {
            while (!es_primo(d)) ++d;
        }
        // The clamp to 16383 keeps every delay shorter than a line's ring, so procesar never reads
        // the slot it is about to write; a clamped value is not rechecked for primality.
        r[i] = std::min(d, RETARDO_MAXIMO_FDN);
    }
    return r;
}

// The delays must exist before the gains are computed, and the line memory is allocated here once
// so that procesar never allocates.
ReverberadorFdn crear_reverberador_fdn(double fs) {
    ReverberadorFdn f;
    f.frecuencia_muestreo = std::max(fs, 44100.0);
    f.retardos = retardos_fdn(f.frecuencia_muestreo);
    f.lineas.assign(LINEAS_FDN * MUESTRAS_LINEA_FDN, 0.0);
    actualizar_ganancias_fdn(f);
    return f;
}

// Gain g = 10^(−3·d/(rt60·fs)), so that rt60·fs/d passes through a line multiply a sample by 10^−3
// (−60 dB). Example: d = 1039, rt60 0.85, fs 48000 gives an exponent of −0.0764 and g ≈ 0.839.
void actualizar_ganancias_fdn(ReverberadorFdn& f) {
    for (std::size_t i = 0; i < LINEAS_FDN; ++i) {
        // An rt60 at or below 0.05 s zeroes every gain, so each line only passes its injected
        // input once, with no feedback.
        if (f.rt60 <= 0.05) {
            f.ganancias[i] = 0.0;
            continue;
        }
        const double g = std::pow(10.0, -3.0 * static_cast<double>(f.retardos[i]) / (f.rt60 * f.frecuencia_muestreo));
        // The upper clamp keeps every loop strictly decaying, even for a long rt60 with short
        // delays.
        f.ganancias[i] = std::clamp(g, 0.0, 0.9995);
    }
}

// The old line contents were laid out for the old delays, so the network is cleared before the new
// gains are computed.
void cambiar_tasa_fdn(ReverberadorFdn& f, double fs) {
    f.frecuencia_muestreo = std::max(fs, 44100.0);
    f.retardos = retardos_fdn(f.frecuencia_muestreo);
    f.limpiar_red();
    actualizar_ganancias_fdn(f);
}

void ReverberadorFdn::limpiar_red() {
    std::fill(lineas.begin(), lineas.end(), 0.0);
    escritura = {};
    filtros = {};
}

void configurar_recinto_fdn(ReverberadorFdn& f, std::uint8_t preajuste, std::optional<double> rt60,
                            std::optional<double> mezcla, std::optional<double> amortiguacion) {
    // Out-of-range preset numbers are treated as 0, which switches the room off and empties its
    // lines so that no old tail resumes later.
    f.preajuste = preajuste < PREAJUSTES_FDN ? preajuste : 0;
    if (f.preajuste == 0) {
        f.activo = false;
        f.limpiar_red();
        return;
    }
    f.activo = true;
    const PreajusteFdn& p = PREAJUSTES[f.preajuste];
    // A given rt60 is clamped to 0.15–7.5 s; without one, the preset's value replaces the current
    // one. Mix changes only when it is given, so it survives preset changes, and the lines are not
    // cleared, so the tail carries on.
    f.rt60 = rt60 ? std::clamp(*rt60, 0.15, 7.5) : p.rt60;
    f.amortiguacion = std::clamp(amortiguacion.value_or(p.amortiguacion), 0.02, 0.7);
    if (mezcla) f.mezcla = std::clamp(*mezcla, 0.0, 1.0);
    actualizar_ganancias_fdn(f);
}

// All eight outputs t[i] are read before any line is written, so the matrix sees one consistent
// frame.
void ReverberadorFdn::procesar(double& l, double& r) {
    double t[LINEAS_FDN];
    for (std::size_t i = 0; i < LINEAS_FDN; ++i) {
        const std::uint64_t e = escritura[i];
        // The read index is the write index minus the delay, wrapped. Example: e = 5 and delay
        // 1039 give 5 + 16384 − 1039 = 15350.
        const std::uint64_t lectura = e >= retardos[i] ? e - retardos[i] : e + MUESTRAS_LINEA_FDN - retardos[i];
        t[i] = lineas[i * MUESTRAS_LINEA_FDN + lectura];
    }
    // Hadamard 8 × 8 en orden natural, por mariposas de sumas y restas.
    double y[LINEAS_FDN];
    for (std::size_t i = 0; i < LINEAS_FDN; i += 2) {
        y[i] = t[i] + t[i + 1];
        y[i + 1] = t[i] - t[i + 1];
    }
    for (std::size_t i = 0; i < LINEAS_FDN; i += 4)
        for (std::size_t k = 0; k < 2; ++k) {
            const double a = y[i + k], b = y[i + k + 2];
            y[i + k] = a + b;
            y[i + k + 2] = a - b;
        }
    // Only the last stage scales, by 1/√8, which makes the whole 8×8 matrix orthonormal, so mixing
    // neither adds nor removes energy in the loop.
    constexpr double INV_RAIZ_8 = 0.35355339059327373;  // 1/√8
    for (std::size_t k = 0; k < 4; ++k) {
        const double a = y[k], b = y[k + 4];
        y[k] = (a + b) * INV_RAIZ_8;
        y[k + 4] = (a - b) * INV_RAIZ_8;
    }
    // The input is scaled by 1/√8 and spread with different sign and weight patterns, so each line
    // receives a different combination of left and right.
    const double li = l * INV_RAIZ_8, ri = r * INV_RAIZ_8;
    const double inyeccion[LINEAS_FDN] = {li + ri,
                                          li - ri,
                                          ri - li,
                                          -li - ri,
                                          0.85 * li + 0.52 * ri,
                                          0.85 * ri - 0.52 * li,
                                          0.65 * li - 0.75 * ri,
                                          -0.75 * li - 0.65 * ri};
    const double d = amortiguacion;
    for (std::size_t i = 0; i < LINEAS_FDN; ++i) {
        // One-pole low-pass per line. A larger amortiguacion keeps more of the previous state and
        // removes more highs on each recirculation; configurar_recinto_fdn holds it within
        // 0.02–0.7.
        filtros[i] = d * filtros[i] + (1.0 - d) * y[i];
        lineas[i * MUESTRAS_LINEA_FDN + escritura[i]] = ganancias[i] * filtros[i] + inyeccion[i];
        // Masking wraps the write index because 16384 is a power of two.
        escritura[i] = (escritura[i] + 1) & (MUESTRAS_LINEA_FDN - 1);
    }
    // Both channels use the same eight taps with different sign patterns, so left and right wet
    // signals differ.
    const double humedo_l = 0.35 * (t[0] - t[1] + t[2] - t[3] + t[4] - t[5] + t[6] - t[7]);
    const double humedo_r = 0.35 * (t[0] + t[1] - t[2] + t[3] - t[4] + t[5] + t[6] + t[7]);
    // The square-root weights keep dry² + wet² = 1. Example: mix 0.15 gives dry ≈ 0.922 and wet ≈
    // 0.387.
    const double seco = std::sqrt(1.0 - mezcla), humedo = std::sqrt(mezcla);
    l = l * seco + humedo_l * humedo;
    r = r * seco + humedo_r * humedo;
}

}  // namespace ridazer::motor
