/*
 * Builds a stereo impulse response from a numbered profile and convolves each frame with it in
 * direct form over a 2048-sample ring. fijar_perfil_fir clears the responses and histories and
 * synthesizes the profile at the motor's rate. It then divides each channel by its absolute sum
 * over the used taps and stores reversed copies that procesar walks forward against the history.
 * crear_motor_convolucion must run first: it sizes all six lists to 2048 and sets an identity
 * response, and the other functions index those lists without resizing them.
 */
#include "motor/cadena_dsp/motor_convolucion_fir.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

namespace {

constexpr double PI = std::numbers::pi;

// Uniforme en [−0,5, 0,5) de un entero de 32 bits.
double rnd(std::uint32_t u) { return static_cast<double>(u % 0x80000000u) * 0x1p-31 - 0.5; }

// A fixed early reflection: the tap index and the gain added to each channel.
struct Reflexion {
    std::size_t toma;
    double izquierda, derecha;
};

// Adds onto the lists with +=, so it relies on fijar_perfil_fir zeroing them first; noise is
// seeded from the tap index, so the same profile and rate always give the same response.
void sintetizar(MotorConvolucionFir& m) {
    auto& l = m.ir_izquierda;
    auto& r = m.ir_derecha;
    const double fs = m.frecuencia_muestreo;
    switch (m.perfil) {
        case 1: {  // estudio: directo, siete reflexiones, cola corta en polaridad opuesta
            l[0] = r[0] = 1.0;
            constexpr Reflexion primeras[] = {{24, 0.18, -0.12}, {38, -0.14, 0.19}, {72, 0.11, 0.08},
                                              {115, -0.07, -0.09}, {180, 0.05, 0.04}, {260, -0.03, 0.03},
                                              {390, 0.02, -0.02}};
            for (const auto& p : primeras) {
                l[p.toma] += p.izquierda;
                r[p.toma] += p.derecha;
            }
            // Tail decaying as exp(−35·n/fs), added on the left and subtracted on the right; at
            // 48000 Hz tap 767 is still scaled by about 0.57.
            for (std::uint32_t n = 40; n < 768; ++n) {
                const double t = std::exp(-35.0 * n / fs) * rnd(n * 1103515245u + 12345u) * 0.025;
                l[n] += t;
                r[n] -= t;
            }
            break;
        }
        case 2: {  // sala sinfónica: directo, siete reflexiones, cola larga decorrelada
            l[0] = r[0] = 1.0;
            constexpr Reflexion primeras[] = {{45, 0.22, 0.15}, {68, 0.17, 0.24}, {120, 0.14, 0.11},
                                              {210, -0.10, 0.12}, {340, 0.08, -0.08}, {520, -0.06, 0.05},
                                              {820, 0.03, -0.03}};
            for (const auto& p : primeras) {
                l[p.toma] += p.izquierda;
                r[p.toma] += p.derecha;
            }
            // Each channel has its own seed formula, so the tails differ; the decay exp(−12·n/fs)
            // is still about 0.68 at tap 1535 at 48000 Hz.
            for (std::uint32_t n = 60; n < 1536; ++n) {
                const double f = std::exp(-12.0 * n / fs);
                l[n] += rnd(n * 1664525u + 1013904223u) * 0.035 * f;
                r[n] += rnd(n * 22695477u + 1u) * 0.035 * f;
            }
            break;
        }
        case 3: {  // curva de auriculares, fase lineal (256 muestras de retardo)
            // A unit impulse at tap 256, plus 0.35 of a 105 Hz low-pass sinc and minus 0.1 of a
            // 3200 Hz one, under a 512-point Blackman-Harris window, the same on both channels.
            for (std::size_t n = 0; n < 512; ++n) {
                const double x = static_cast<double>(n);
                const double w = 0.35875 - 0.48829 * std::cos(2 * PI * x / 511) + 0.14128 * std::cos(4 * PI * x / 511) -
                                 0.01168 * std::cos(6 * PI * x / 511);
                const double g = x - 256.0;
                // At g = 0 the sinc takes its limit 2·fc/fs instead of dividing by zero.
                const double h105 = g == 0.0 ? 2.0 * 105.0 / fs : std::sin(2 * PI * 105.0 * g / fs) / (PI * g);
                const double h3200 = g == 0.0 ? 2.0 * 3200.0 / fs : std::sin(2 * PI * 3200.0 * g / fs) / (PI * g);
                const double delta = g == 0.0 ? 1.0 : 0.0;
                l[n] = r[n] = (delta + 0.35 * h105 - 0.1 * h3200) * w;
            }
            break;
        }
        case 4:  // cinta master analógica
            l[0] = r[0] = 0.92;
            l[8] = r[8] = 0.03;
            l[18] = r[18] = 0.06;
            break;
        default:
            l[0] = r[0] = 1.0;
            break;
    }
}

// For profile 4 the sum is 0.92 + 0.03 + 0.06 = 1.01, giving taps of about 0.911, 0.0297 and
// 0.0594; a sum at or below 1e−9 leaves the taps unchanged.
void normalizar(std::vector<double>& ir, std::size_t n) {
    double suma = 0.0;
    for (std::size_t k = 0; k < n; ++k) suma += std::fabs(ir[k]);
    if (suma > 1e-9)
        for (std::size_t k = 0; k < n; ++k) ir[k] /= suma;
}

using Vector2 = double __attribute__((vector_size(16)));

inline Vector2 cargar(const double* p) {
    Vector2 v;
    // Loads two doubles through memcpy, so the pointers need no 16-byte alignment.
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Σ a[j]·b[j] para j < n, con ocho sumas parciales de dos valores (16 tomas
// por vuelta, todo en registros de 128 bits).
inline double producto(const double* a, const double* b, std::size_t n) {
    // Eight independent accumulators; for n = 20 one vector pass covers taps 0 to 15 and the
    // scalar tail adds 16 to 19.
    Vector2 s0{}, s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{};
    std::size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        s0 += cargar(a + j) * cargar(b + j);
        s1 += cargar(a + j + 2) * cargar(b + j + 2);
        s2 += cargar(a + j + 4) * cargar(b + j + 4);
        s3 += cargar(a + j + 6) * cargar(b + j + 6);
        s4 += cargar(a + j + 8) * cargar(b + j + 8);
        s5 += cargar(a + j + 10) * cargar(b + j + 10);
        s6 += cargar(a + j + 12) * cargar(b + j + 12);
        s7 += cargar(a + j + 14) * cargar(b + j + 14);
    }
    const Vector2 s = ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
    double total = s[0] + s[1];
    for (; j < n; ++j) total += a[j] * b[j];
    return total;
}

}  // namespace

// Any other profile, 0 included, uses a single tap.
std::uint64_t tomas_perfil_fir(std::uint8_t perfil) {
    switch (perfil) {
        case 1: return 768;
        case 2: return 1536;
        case 3: return 512;
        case 4: return 384;
        default: return 1;
    }
}

MotorConvolucionFir crear_motor_convolucion(double fs) {
    MotorConvolucionFir m;
    for (auto* v : {&m.ir_izquierda, &m.ir_derecha, &m.historia_izquierda, &m.historia_derecha,
                    &m.invertida_izquierda, &m.invertida_derecha})
        v->assign(TAPS_FIR_MAXIMO, 0.0);
    m.ir_izquierda[0] = m.ir_derecha[0] = 1.0;
    // With longitud 1 the reversed copy equals the response, so both start as a unit tap.
    m.invertida_izquierda[0] = m.invertida_derecha[0] = 1.0;
    m.frecuencia_muestreo = fs;
    return m;
}

void fijar_perfil_fir(MotorConvolucionFir& m, std::uint8_t perfil) {
    // Profiles of 5 or more become 0.
    m.perfil = perfil < PERFILES_FIR ? perfil : 0;
    std::fill(m.ir_izquierda.begin(), m.ir_izquierda.end(), 0.0);
    std::fill(m.ir_derecha.begin(), m.ir_derecha.end(), 0.0);
    // Histories are cleared so that no samples from the old response's convolution carry over.
    m.limpiar_historias();
    sintetizar(m);
    // longitud comes from the clamped profile, so it never exceeds 1536.
    m.longitud = tomas_perfil_fir(m.perfil);
    m.activo = m.perfil != 0;
    const auto n = static_cast<std::size_t>(m.longitud);
    normalizar(m.ir_izquierda, n);
    normalizar(m.ir_derecha, n);
    // The reversed lists are zeroed past n before the copy, removing stale taps from a longer
    // profile.
    std::fill(m.invertida_izquierda.begin(), m.invertida_izquierda.end(), 0.0);
    std::fill(m.invertida_derecha.begin(), m.invertida_derecha.end(), 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        m.invertida_izquierda[j] = m.ir_izquierda[n - 1 - j];
        m.invertida_derecha[j] = m.ir_derecha[n - 1 - j];
    }
}

void MotorConvolucionFir::limpiar_historias() {
    std::fill(historia_izquierda.begin(), historia_izquierda.end(), 0.0);
    std::fill(historia_derecha.begin(), historia_derecha.end(), 0.0);
    posicion = 0;
}

void MotorConvolucionFir::procesar(double& l, double& r) {
    const std::size_t p = static_cast<std::size_t>(posicion);
    const std::size_t n = static_cast<std::size_t>(longitud);
    historia_izquierda[p] = l;
    historia_derecha[p] = r;
    // Σ ir[k]·h[p − k] = Σ invertida[j]·h[p − n + 1 + j]: las posiciones de la
    // historia van de p − n + 1 a p, y las negativas son el final del anillo.
    const std::size_t antes = n - 1 > p ? n - 1 - p : 0;  // tomas que caen al final del anillo
    const std::size_t desde = p + 1 + antes - n;          // primera posición del tramo inicial
    double yl = 0.0, yr = 0.0;
    if (antes > 0) {
        const std::size_t inicio = TAPS_FIR_MAXIMO - antes;
        yl = producto(invertida_izquierda.data(), historia_izquierda.data() + inicio, antes);
        yr = producto(invertida_derecha.data(), historia_derecha.data() + inicio, antes);
    }
    yl += producto(invertida_izquierda.data() + antes, historia_izquierda.data() + desde, n - antes);
    yr += producto(invertida_derecha.data() + antes, historia_derecha.data() + desde, n - antes);
    l = yl;
    r = yr;
    // Wraps at 2048; the ring always holds at least longitud samples, since the largest profile
    // uses 1536.
    posicion = (p + 1) % TAPS_FIR_MAXIMO;
}

}  // namespace ridazer::motor
