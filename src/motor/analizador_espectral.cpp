/*
 * Computes the display spectrum of the latest stereo output. Each call folds the interleaved block
 * into per-channel energy, peaks and cross-correlation, then appends a decimated mono mix to a
 * 1,024-slot circular history. That history is windowed oldest-first, reordered by bit reversal
 * and run through the radix-2 FFT in place on the state's re/im arrays, which then hold the
 * magnitudes. Third-octave and Bark bands are read from those magnitudes, mapped to 0..1 and
 * smoothed against values kept in the state, so each result depends on the previous call. The
 * window, twiddle and Bark tables are built once in function-local statics.
 */
#include "motor/analizador_espectral.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

namespace {

constexpr std::size_t N = PUNTOS_FFT_ANALIZADOR;
constexpr std::size_t MITAD = N / 2;
constexpr std::size_t BIN_MAXIMO = MITAD - 1;  // 511
constexpr float ESCALA_MAGNITUD = 0.005444251f;  // 2 / (1.024 · 0,35875)
// Lags in mono frames at which the cross-correlation is also measured. Any lag not below the frame
// count is skipped.
constexpr std::array<std::size_t, 7> RETARDOS_IACC = {2, 4, 8, 12, 16, 24, 32};

// Tablas compartidas, calculadas una vez.
struct Tablas {
    // Four-term cosine window over n/1023, so samples 0 and 1023 get the same weight and the
    // window is symmetric.
    std::array<float, N> ventana{};
    // Ten-bit reversal of each index, used to permute the FFT input. For example, 1 maps to 512
    // and 3 maps to 768.
    std::array<std::uint64_t, N> bit_inverso{};
    std::array<float, MITAD> giro_re{}, giro_im{};  // e^{−2πik/1.024}
    Tablas() {
        const double dos_pi = 2.0 * std::numbers::pi;
        for (std::size_t n = 0; n < N; ++n) {
            const double a = dos_pi * static_cast<double>(n) / 1023.0;
            ventana[n] = static_cast<float>(0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
                                            0.01168 * std::cos(3 * a));
            std::uint64_t r = 0;
            for (unsigned b = 0; b < 10; ++b)
                if (n & (std::size_t{1} << b)) r |= std::uint64_t{1} << (9 - b);
            bit_inverso[n] = r;
        }
        for (std::size_t k = 0; k < MITAD; ++k) {
            const double a = -dos_pi * static_cast<double>(k) / static_cast<double>(N);
            giro_re[k] = static_cast<float>(std::cos(a));
            giro_im[k] = static_cast<float>(std::sin(a));
        }
    }
};
// Built on the first call. A function-local static is constructed exactly once, even if several
// threads reach it together.
const Tablas& tablas() {
    static const Tablas t;
    return t;
}

// Nivel de banda a escala de pantalla (−48 dB → 0, 0 dB → 1), con +3,5 dB
// por octava sobre 1 kHz.
float mapear(float v, float f) {
    // There is no tilt below 1 kHz. At 4 kHz, two octaves up, g = 10^(7/20) ≈ 2.24. The 0.00001
    // floor keeps log10 finite on silence, giving −100 dB, which clamps to 0; −24 dB maps to 0.5.
    const float octavas = std::max(std::log2(f / 1000.0f), 0.0f);
    const float g = std::pow(10.0f, octavas * 3.5f / 20.0f);
    const float db = 20.0f * std::log10(std::max(g * v * 2.25f, 0.00001f));
    return std::clamp((db + 48.0f) / 48.0f, 0.0f, 1.0f);
}

struct Rango {
    float maximo = 0.0f;
    float rms = 0.0f;
};
// Bins de floor(lo) a ceil(hi) (dentro de 1..511), cada uno pesado por cuánto
// de él cae en [lo, hi], con un peso mínimo.
Rango rango_ponderado(const float* mag, float lo, float hi, float peso_minimo) {
    // Bin 0 is excluded and both ends clamp to 1..511, with ultimo never below primero, so at
    // least one bin is always summed.
    const auto primero = static_cast<std::size_t>(
        std::clamp(std::floor(lo), 1.0f, static_cast<float>(BIN_MAXIMO)));
    const auto ultimo = static_cast<std::size_t>(
        std::clamp(std::ceil(hi), static_cast<float>(primero), static_cast<float>(BIN_MAXIMO)));
    Rango r;
    float suma = 0.0f, pesos = 0.0f;
    for (std::size_t k = primero; k <= ultimo; ++k) {
        const float kf = static_cast<float>(k);
        // Weight is the overlap of bin k's width [k−0.5, k+0.5] with [lo, hi], raised to
        // peso_minimo if smaller. For lo 10.2 and hi 12.7, bins 10..13 weigh 0.3, 1, 1 and 0.2.
        const float w = std::max(std::min(hi, kf + 0.5f) - std::max(lo, kf - 0.5f), peso_minimo);
        suma += w * mag[k] * mag[k];
        pesos += w;
        r.maximo = std::max(r.maximo, mag[k]);
    }
    r.rms = pesos > 0.0f ? std::sqrt(suma / pesos) : 0.0f;
    return r;
}

// Cubic that passes through p1 at t = 0 and p2 at t = 1, with p0 and p3 shaping the slopes at
// those ends.
float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    return 0.5f * (2.0f * p1 + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
}

// Interpolación entre dos bins vecinos: índice y fracción de x.
std::pair<std::size_t, float> bin_y_fraccion(float x) {
    // The index is capped at 510 so i+1 stays a valid bin, and t clamps to 0..1. For example, x =
    // 600 gives (510, 1).
    const auto i = static_cast<std::size_t>(std::min(std::floor(x), static_cast<float>(BIN_MAXIMO - 1)));
    const float t = std::clamp(x - static_cast<float>(i), 0.0f, 1.0f);
    return {i, t};
}

float z_de(float f) {
    const float ff = std::max(f, 1.0f);
    const float q = ff / 7500.0f;
    return 13.0f * std::atan(0.00076f * ff) + 3.5f * std::atan(q * q);
}

template <std::size_t M>
void suavizar_y_balistica(const std::array<float, M>& v, std::array<float, M>& suave, float propio, float vecino,
                          float caida) {
    // Three-tap smoothing, where each edge repeats its own value, followed by ballistics. A rise
    // is taken at once; a fall moves toward the new value, keeping caida of the old one per call.
    // For example, with caida 0.76, old 1.0 and new 0, the result is 0.76.
    for (std::size_t b = 0; b < M; ++b) {
        const float izq = b > 0 ? v[b - 1] : v[b];
        const float der = b + 1 < M ? v[b + 1] : v[b];
        const float s = propio * v[b] + vecino * izq + vecino * der;
        suave[b] = s > suave[b] ? s : caida * suave[b] + (1.0f - caida) * s;
    }
}

// Posición Bark de una fracción 0..1 del tramo de 20 Hz a 20 kHz.
float z_de_fraccion(float fr) { return std::clamp(0.19760966f + 24.377518f * fr, 0.1f, 25.0f); }

// Centros y bordes de las 48 bandas Bark (se calculan una vez).
struct BandasBark {
    std::array<float, BANDAS_BARK_ANALIZADOR> centro{}, bajo{}, alto{};
    BandasBark() {
        for (std::size_t i = 0; i < BANDAS_BARK_ANALIZADOR; ++i) {
            const float fi = static_cast<float>(i);
            // Centres are spread evenly in Bark across the 48 bands. Each edge sits half a band
            // step away, with the fraction clamped to 0..1.
            centro[i] = frecuencia_bark(z_de_fraccion(fi / 47.0f));
            bajo[i] = frecuencia_bark(z_de_fraccion(std::clamp((fi - 0.5f) / 47.0f, 0.0f, 1.0f)));
            alto[i] = frecuencia_bark(z_de_fraccion(std::clamp((fi + 0.5f) / 47.0f, 0.0f, 1.0f)));
        }
        // The outermost edges are overwritten with 18 Hz and 22,050 Hz instead of the clamped
        // values.
        bajo[0] = 18.0f;
        alto[BANDAS_BARK_ANALIZADOR - 1] = 22050.0f;
    }
};
const BandasBark& bandas_bark() {
    static const BandasBark b;
    return b;
}

}  // namespace

void EstadoAnalizador::fijar_tasa(float hz) {
    // Out-of-range values, NaN included, fail the test and leave the rate unchanged.
    if (hz >= 22050.0f && hz <= 384000.0f) tasa = hz;
}

EstadoAnalizador crear_estado_analizador() {
    EstadoAnalizador e;
    const Tablas& t = tablas();
    e.ventana = t.ventana;
    e.bit_inverso = t.bit_inverso;
    bandas_bark();  // las bandas también se preparan aquí, no en el primer análisis
    return e;
}

std::uint32_t diezmado_analizador(float tasa) {
    // The thresholds are strict: 192,000 Hz gives 4, 150,000 gives 2, 96,000 gives 2 and 48,000
    // gives 1.
    if (tasa > 150000.0f) return 4;
    if (tasa > 75000.0f) return 2;
    return 1;
}

float frecuencia_bark(float z) {
    // Starts from a closed-form estimate (linear below 2 Bark) and refines it with two Newton
    // steps on z_de(f) − z using its analytic derivative. The derivative is floored to avoid
    // division by zero, and each step is clamped to 10..22,050 Hz.
    float f = z < 2.0f ? 100.0f * z : 1960.0f * (z - 0.53f) / (26.81f - z);
    f = std::clamp(f, 10.0f, 22050.0f);
    for (int paso = 0; paso < 2; ++paso) {
        const float a = 0.00076f * f;
        const float q = f / 7500.0f;
        const float derivada = 0.00988f / (1.0f + a * a) + 3.5f * 2.0f * f / 56250000.0f / (1.0f + q * q * q * q);
        f = std::clamp(f - (z_de(f) - z) / std::max(derivada, 0.000001f), 10.0f, 22050.0f);
    }
    return f;
}

// Iterative butterflies. At stage size largo, index j·salto picks e^{−2πij/largo} from the
// 1,024-point table; for example, largo 4 uses indices 0 and 256. The input must already be in
// bit-reversed order.
void fft_radix2(std::span<float, PUNTOS_FFT_ANALIZADOR> re, std::span<float, PUNTOS_FFT_ANALIZADOR> im) {
    const Tablas& t = tablas();
    for (std::size_t largo = 2; largo <= N; largo <<= 1) {
        const std::size_t medio = largo / 2;
        const std::size_t salto = N / largo;
        for (std::size_t i = 0; i < N; i += largo) {
            for (std::size_t j = 0; j < medio; ++j) {
                const float wr = t.giro_re[j * salto], wi = t.giro_im[j * salto];
                const std::size_t a = i + j, b = a + medio;
                const float vr = wr * re[b] - wi * im[b];
                const float vi = wr * im[b] + wi * re[b];
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
        }
    }
}

// Una muestra no finita cuenta como silencio.
float limpia(float x) { return std::isfinite(x) ? x : 0.0f; }

AnalisisEspectral analizar_espectro(EstadoAnalizador& e, std::span<const float> entrada) {
    AnalisisEspectral a;
    // 1. Menos de dos muestras: el análisis vacío, sin tocar el estado.
    if (entrada.size() < 2) return a;
    // n counts stereo frames; an odd trailing sample is ignored.
    const std::size_t n = entrada.size() / 2;
    // Vista que limpia al leer: nada no finito entra en sumas ni historia.
    struct Limpias {
        std::span<const float> s;
        float operator[](std::size_t i) const { return limpia(s[i]); }
        std::size_t size() const { return s.size(); }
    } m{entrada};

    // 2. Energía, pico y correlación cruzada.
    double sll = 0.0, srr = 0.0, c0 = 0.0;
    float pico_l = 0.0f, pico_r = 0.0f;
    // The sums are kept in double so long blocks keep their precision.
    for (std::size_t k = 0; k < n; ++k) {
        const double l = m[2 * k], r = m[2 * k + 1];
        sll += l * l;
        srr += r * r;
        c0 += l * r;
        pico_l = std::max(pico_l, std::fabs(static_cast<float>(l)));
        pico_r = std::max(pico_r, std::fabs(static_cast<float>(r)));
    }

    // 3. Historia mono diezmada.
    const std::uint32_t d = diezmado_analizador(e.tasa);
    // Each group of d frames is averaged into one mono value, and a short last group averages
    // fewer frames. For example, n = 10 and d = 4 write averages of 4, 4 and 2 frames.
    for (std::size_t k = 0; k < n; k += d) {
        const std::size_t fin = std::min<std::size_t>(k + d, n);
        float suma = 0.0f;
        for (std::size_t j = k; j < fin; ++j) suma += (m[2 * j] + m[2 * j + 1]) * 0.5f;
        e.historia[e.escritura] = suma / static_cast<float>(fin - k);
        // escritura wraps at 1,024, so it always names the oldest slot, which step 6 reads first.
        e.escritura = (e.escritura + 1) % N;
    }
    // Width in Hz of one FFT bin at the decimated rate. For example, 48,000 Hz with d = 1 and
    // 192,000 Hz with d = 4 both give 46.875 Hz.
    const float delta = e.tasa / static_cast<float>(d) / static_cast<float>(N);

    // 4. Medidas estéreo.
    const double energia = std::sqrt(sll * srr);
    // Near-silent or one-sided input, where the energy product is at most 0.0001, skips the stereo
    // measures: correlation reads 1, and iacc and asw stay 0.
    if (energia > 0.0001) {
        a.correlacion_fase = static_cast<float>(std::clamp(c0 / energia, -1.0, 1.0));
        double mx = std::fabs(c0);
        // At least 33 frames are required here, enough for the largest lag, 32, to yield one
        // product pair.
        if (m.size() >= 66) {
            for (std::size_t tau : RETARDOS_IACC) {
                if (tau >= n) continue;
                double lr = 0.0, rl = 0.0;
                for (std::size_t k = 0; k + tau < n; ++k) {
                    lr += static_cast<double>(m[2 * k]) * m[2 * (k + tau) + 1];
                    rl += static_cast<double>(m[2 * k + 1]) * m[2 * (k + tau)];
                }
                // IACC is the largest absolute correlation over lag 0 and every listed lag in both
                // directions, divided by the energy product. asw is its complement on 0..100; for
                // example, iacc 0.8 gives asw 20.
                mx = std::max({mx, std::fabs(lr), std::fabs(rl)});
            }
        }
        a.iacc = static_cast<float>(std::clamp(mx / energia, 0.0, 1.0));
        a.asw = std::clamp((1.0f - a.iacc) * 100.0f, 0.0f, 100.0f);
    } else {
        a.correlacion_fase = 1.0f;
    }

    // 5. RMS y picos.
    a.rms_l = static_cast<float>(std::sqrt(sll / static_cast<double>(n)));
    a.rms_r = static_cast<float>(std::sqrt(srr / static_cast<double>(n)));
    a.pico_l = pico_l;
    a.pico_r = pico_r;

    // 6. Entrada de la FFT (lo más antiguo primero) y permutación.
    for (std::size_t k = 0; k < N; ++k) {
        // Indexing from escritura walks the history oldest to newest, matching the window's order.
        e.re[k] = e.historia[(e.escritura + k) % N] * e.ventana[k];
        e.im[k] = 0.0f;
    }
    for (std::size_t k = 0; k < N; ++k) {
        const std::size_t r = static_cast<std::size_t>(e.bit_inverso[k]);
        // The k < r test swaps each pair once; an index equal to its own reversal stays put.
        if (k < r) {
            std::swap(e.re[k], e.re[r]);
            std::swap(e.im[k], e.im[r]);
        }
    }
    // 7. FFT.
    fft_radix2(e.re, e.im);
    // 8. Magnitudes (en re[0..511]; el bin 0 cuenta como 0).
    float* mag = e.re.data();
    // Magnitudes overwrite re in place. Only bins 1..511 are meaningful, and re/im are scratch
    // rebuilt on every call.
    for (std::size_t k = 1; k < MITAD; ++k) mag[k] = std::sqrt(e.re[k] * e.re[k] + e.im[k] * e.im[k]) * ESCALA_MAGNITUD;
    mag[0] = 0.0f;

    // 10. Tercios de octava.
    std::array<float, BANDAS_TERCIO_ANALIZADOR> v{};
    for (std::size_t b = 0; b < BANDAS_TERCIO_ANALIZADOR; ++b) {
        // Centre is 1 kHz · 2^((b−17)/3): band 0 ≈ 19.7 Hz, band 17 = 1 kHz, band 30 ≈ 20.2 kHz.
        const float fc = 1000.0f * std::pow(2.0f, (static_cast<float>(b) - 17.0f) / 3.0f);
        float nivel;
        // From 160 Hz up, a band spans several bins and is read as a mix of weighted rms and
        // maximum. Below that, the level is interpolated at the centre and rolled off by
        // fc²/(fc²+324).
        if (fc >= 160.0f) {
            const Rango r = rango_ponderado(mag, fc * 0.8908987f / delta, fc * 1.122462f / delta, 0.12f);
            nivel = 0.4f * r.rms + 0.6f * r.maximo;
        } else {
            const auto [i, t] = bin_y_fraccion(std::max(fc / delta, 1.0f));
            // p0 and p3 stay within bins 1..511. At i = 0, p0 uses bin 1, and near the top p3 is
            // held at bin 511.
            const float p0 = mag[std::max<std::size_t>(i == 0 ? 1 : i - 1, 1)];
            const float p3 = mag[std::min<std::size_t>(i, BIN_MAXIMO - 2) + 2];
            nivel = std::max(catmull_rom(p0, mag[i], mag[i + 1], p3, t), 0.0f) * (fc * fc / (fc * fc + 324.0f));
        }
        v[b] = mapear(nivel, fc);
    }
    // The smoothed values persist in the state and are what the result returns.
    suavizar_y_balistica(v, e.tercios_suave, 0.88f, 0.06f, 0.76f);
    a.tercios = e.tercios_suave;

    // 11. Bandas Bark.
    const BandasBark& bb = bandas_bark();
    for (std::size_t i = 0; i < BANDAS_BARK_ANALIZADOR; ++i) {
        const float fc = bb.centro[i], flo = bb.bajo[i], fhi = bb.alto[i];
        const float x = fc / delta;
        float nivel;
        // A centre below 1.2 bins takes bin 1 scaled by a low cut and a curve. Between 1 and 1.2
        // bins it crossfades linearly toward 0.8·bin1 + 0.2·bin2; for example, x = 1.1 gives u =
        // 0.5.
        if (x < 1.2f) {
            nivel = fc * fc / (fc * fc + 576.0f) * mag[1] * std::pow(0.35f + 0.65f * std::min(x / 1.2f, 1.0f), 1.35f);
            if (x > 1.0f) {
                const float u = (x - 1.0f) / 0.2f;
                nivel = u * (0.8f * mag[1] + 0.2f * mag[2]) + (1.0f - u) * nivel;
            }
        } else if ((fhi - flo) / delta <= 1.35f) {
            const auto [k, t] = bin_y_fraccion(x);
            nivel = std::sqrt((1.0f - t) * mag[k] * mag[k] + t * mag[k + 1] * mag[k + 1]);
        } else {
            const Rango r = rango_ponderado(mag, flo / delta, fhi / delta, 0.15f);
            nivel = 0.65f * r.maximo + 0.35f * r.rms;
        }
        a.bark[i] = mapear(nivel, fc);
    }
    // Unlike tercios, a.bark keeps the unsmoothed values. Only the smoothed copy in the state
    // feeds pairs and macrobands.
    suavizar_y_balistica(a.bark, e.bark_suave, 0.84f, 0.08f, 0.78f);

    // 12. Pares.
    for (std::size_t j = 0; j < PARES_BARK_ANALIZADOR; ++j) {
        // Pair j averages smoothed bands 2j and 2j+1; for example, pair 0 comes from bands 0 and
        // 1.
        e.pares[j] = (e.bark_suave[2 * j] + e.bark_suave[2 * j + 1]) / 2.0f;
        a.bark_pares[j] = e.pares[j];
    }

    // 13. Macrobandas.
    constexpr std::array<std::pair<std::size_t, std::size_t>, 4> GRUPOS = {{{0, 2}, {3, 8}, {9, 25}, {26, 47}}};
    for (std::size_t g = 0; g < 4; ++g) {
        float mx = 0.0f, suma = 0.0f;
        for (std::size_t i = GRUPOS[g].first; i <= GRUPOS[g].second; ++i) {
            mx = std::max(mx, e.bark_suave[i]);
            suma += e.bark_suave[i];
        }
        const float media = suma / static_cast<float>(GRUPOS[g].second - GRUPOS[g].first + 1);
        // Weighted toward the loudest band: 0.7 of the maximum plus 0.3 of the mean.
        a.macro[g] = 0.7f * mx + 0.3f * media;
    }
    return a;
}

}  // namespace ridazer::motor
