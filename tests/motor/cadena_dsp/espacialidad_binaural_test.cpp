/*
 * Tests for room topology and binaural spatialisation. `espacial` builds an `EspacialidadBinaural`
 * at a given rate, and the tests pick modes with `seleccionar_modo_espacial` before sending frames
 * through `procesar`. They check the per-rate tables: reflection delays, the low-pass coefficient
 * and the crossfeed delay in samples. They compare the XTC filter with a double-precision
 * reference built from its formulas. Further checks cover how mode changes and geometry changes
 * treat the filter history. The last test shows that `CadenaDsp::sala_y_espacial` applies topology
 * only when its third argument is true and never keeps non-finite values.
 */
#include "motor/cadena_dsp/espacialidad_binaural.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "motor/motor_audio_realtime/cadena_dsp.h"

using namespace ridazer::motor;

namespace {
// The object is set up in place on the heap through `crear_espacialidad_binaural` rather than
// returned by value.
std::unique_ptr<EspacialidadBinaural> espacial(std::uint32_t fs) {
    auto e = std::make_unique<EspacialidadBinaural>();
    crear_espacialidad_binaural(*e, fs);
    return e;
}
}  // namespace

TEST(TopologiaSala, MonoYZonaB) {
    struct Caso {
        std::uint8_t topologia;
        float zona_b, l, r, esperado_l, esperado_r;
    };
    // Topology 2 is mono at 1/√2 with zone B scaling the right channel: (1, 0) gives 0.7071 and
    // 0.7071·0.5 = 0.3536. Topology 1 is plain mono: (0.5+0.25)/√2 ≈ 0.5303. Topologies 0 and 7
    // leave the frame as it is.
    const Caso casos[] = {
        {2, 0.5f, 1.0f, 0.0f, 0.70710677f, 0.35355339f},  // sólo izquierda, zona B a la mitad
        {1, 1.0f, 0.5f, 0.25f, 0.53033008f, 0.53033008f},
        {0, 1.0f, 0.5f, 0.25f, 0.5f, 0.25f},
        {7, 0.0f, 0.5f, 0.25f, 0.5f, 0.25f},  // otro valor: nada
    };
    for (const auto& c : casos) {
        float l = c.l, r = c.r;
        aplicar_topologia_sala(c.topologia, c.zona_b, l, r);
        EXPECT_NEAR(l, c.esperado_l, 1e-6f) << int(c.topologia);
        EXPECT_NEAR(r, c.esperado_r, 1e-6f) << int(c.topologia);
    }
}

TEST(EspacialidadBinaural, JuegosDeCadaModoA44100) {
    auto e = espacial(44100);
    EXPECT_EQ(e->retardos_reflexion, (std::array<std::uint64_t, 4>{154, 318, 529, 816}));
    // The one-pole coefficient is exp(−2π·680/fs), which at 44100 Hz is about 0.908.
    EXPECT_NEAR(e->coef_paso_bajo, std::exp(-2.0 * std::numbers::pi * 680.0 / 44100.0), 1e-6);
    EXPECT_EQ(e->xtc.frecuencia_muestreo, 44100u);
    seleccionar_modo_espacial(*e, 3);
    // 13.23 samples is 0.3 ms at 44100 Hz, so the crossfeed delay has a fractional part.
    EXPECT_NEAR(e->retardo_cruce, 13.23f, 1e-4f);
    EXPECT_NEAR(e->retardo_cruce - std::floor(e->retardo_cruce), 0.23f, 1e-4f);
    EXPECT_FLOAT_EQ(e->ganancia_directa, 0.72f);
    EXPECT_FLOAT_EQ(e->ganancia_cruzada, 0.28f);
    seleccionar_modo_espacial(*e, 2);
    EXPECT_NEAR(e->retardo_cruce, 11.5155f, 1e-3f);
    EXPECT_FLOAT_EQ(e->cantidad_reflexiones, 0.16f);
    // Any mode of 5 or above falls back to 0 with unity direct and zero cross gain, but the
    // previous crossfeed delay is kept.
    seleccionar_modo_espacial(*e, 7);  // 5 o más: sin procesar
    EXPECT_EQ(e->modo, 0);
    EXPECT_FLOAT_EQ(e->ganancia_directa, 1.0f);
    EXPECT_FLOAT_EQ(e->ganancia_cruzada, 0.0f);
    EXPECT_NEAR(e->retardo_cruce, 11.5155f, 1e-3f);  // se queda
    // Modo 0: el cuadro pasa tal cual.
    float l = 0.3f, r = -0.2f;
    // In mode 0, `procesa()` is false, so `procesar` is not even called.
    if (e->procesa()) e->procesar(l, r);
    EXPECT_EQ(l, 0.3f);
    EXPECT_EQ(r, -0.2f);
}

TEST(EspacialidadBinaural, CrossfeedConservaLaContinuaYCruzaConRetardo) {
    auto e = espacial(44100);
    seleccionar_modo_espacial(*e, 3);
    // Impulso a la izquierda: directo 0,72 en el acto; el cruce llega a la
    // derecha después del retardo (13,23 muestras) y por el paso bajo.
    std::vector<float> derecha;
    for (int n = 0; n < 40; ++n) {
        float l = n == 0 ? 1.0f : 0.0f, r = 0.0f;
        e->procesar(l, r);
        if (n == 0) {
            EXPECT_FLOAT_EQ(l, 0.72f);
        }
        derecha.push_back(r);
    }
    // Samples 0 to 12 on the right must be zero because the cross path lags by 13.23 samples.
    // Sample 13 is left unchecked and sample 14 must already carry the cross part.
    for (int n = 0; n < 13; ++n) EXPECT_EQ(derecha[n], 0.0f) << n;
    EXPECT_GT(derecha[14], 0.0f);
    // Una continua en ambos canales sale con 0,72 + 0,28 = 1 de ganancia.
    float l = 0.0f, r = 0.0f;
    // 4000 samples give the low-pass time to settle, so the DC output reaches 0.5·(0.72+0.28) =
    // 0.5.
    for (int n = 0; n < 4000; ++n) {
        l = r = 0.5f;
        e->procesar(l, r);
    }
    EXPECT_NEAR(l, 0.5f, 1e-4f);
    EXPECT_NEAR(r, 0.5f, 1e-4f);
    // Siempre dentro de [−1, 1].
    for (int n = 0; n < 100; ++n) {
        l = 1.0f;
        r = 1.0f;
        // Modes 2, 3 and 4 take turns every frame under full-scale input, and the output stays
        // within ±1.
        seleccionar_modo_espacial(*e, static_cast<std::uint8_t>(2 + n % 3));
        e->procesar(l, r);
        EXPECT_LE(std::fabs(l), 1.0f);
        EXPECT_LE(std::fabs(r), 1.0f);
    }
}

TEST(FiltroBacchXtc, GeometriaYLimites) {
    // Worked values: δ = 0.175·sin(15°) ≈ 0.04529 and τ = δ/343 ≈ 132.05 µs. The cross level of
    // 0.9897 is capped at 0.985, while at 90° and 0.5 m the 0.842 is raised to the 0.92 floor.
    const GeometriaXtc g = geometria_xtc(30.0f, 1.2f);
    EXPECT_NEAR(g.delta, 0.04529f, 1e-5f);
    EXPECT_NEAR(g.tau * 1e6f, 132.05f, 0.01f);
    EXPECT_FLOAT_EQ(g.nivel_cruzado, 0.985f);  // 0,9897 limitado
    EXPECT_FLOAT_EQ(geometria_xtc(90.0f, 0.5f).nivel_cruzado, 0.92f);  // 0,842 elevado

    auto e = espacial(44100);
    // Each argument is clamped into range: angle 5 becomes 10, distance 10 becomes 6, and gamma 20
    // becomes 12.
    fijar_geometria_xtc(*e, 5.0f, 10.0f, 20.0f);
    EXPECT_EQ(e->xtc.angulo, 10.0f);
    EXPECT_EQ(e->xtc.distancia, 6.0f);
    EXPECT_EQ(e->xtc.gamma, 12.0f);
    const auto directo = e->xtc.directo;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A single NaN rejects the whole call, so neither the angle nor the designed filter changes.
    fijar_geometria_xtc(*e, nan, 1.0f, 6.0f);  // un NaN: nada cambia
    EXPECT_EQ(e->xtc.angulo, 10.0f);
    EXPECT_EQ(e->xtc.directo, directo);
}

TEST(FiltroBacchXtc, DisenoEnFrecuenciaYRegla085) {
    FiltroBacchXtc x;
    disenar_filtro_xtc(x);
    EXPECT_EQ(x.longitud, 64u);
    for (std::size_t n = 64; n < 128; ++n) EXPECT_EQ(x.directo[n], 0.0f);
    // La ventana de Blackman vale 0 en la toma 0: la regla del +0,85 la rescata.
    EXPECT_NEAR(x.directo[0], 0.85f, 1e-4f);

    // Referencia directa de una toma (n = 5) con las fórmulas en doble.
    const double fs = 44100.0, theta = 30.0 * std::numbers::pi / 180.0, d = 1.2, beta = std::pow(10.0, 6.0 / 20.0);
    // The reference works in 128 frequency bins. Each bin applies a first-order roll-off at 2500
    // Hz to the cross level, a phase of 2πfτ, and the regularised 1/(1±c) terms, with the boost
    // limited to β = 10^(6/20). The direct filter is the half-sum and the cross filter is the
    // half-difference. It is then inverse-transformed, Blackman-windowed over 64 taps and divided
    // by 128.
    const double s = std::sin(theta / 2), delta = 0.175 * s, tau = delta / 343.0;
    const double g = std::clamp(d / std::sqrt(d * d + delta * delta + 2 * d * delta * s), 0.92, 0.985);
    auto toma = [&](std::size_t nn, bool cruzado) {
        const double n = static_cast<double>(nn);
        double suma = 0.0;
        for (std::size_t kk = 0; kk < 128; ++kk) {
            const double k = static_cast<double>(kk);
            const double f = k * fs / 128.0, gk = g / std::sqrt(1 + (f / 2500) * (f / 2500));
            const double fi = 2 * std::numbers::pi * f * tau, c = gk * std::cos(fi), sn = gk * std::sin(fi);
            const double kp = (1 + c) * (1 + c) + sn * sn, km = (1 - c) * (1 - c) + sn * sn;
            auto den = [&](double q) { return std::sqrt(q) >= 1 / beta ? q : std::sqrt(q) / beta; };
            const double ipr = (1 + c) / den(kp), ipi = sn / den(kp), imr = (1 - c) / den(km), imi = -sn / den(km);
            const double hr = cruzado ? (ipr - imr) / 2 : (ipr + imr) / 2;
            const double hi = cruzado ? (ipi - imi) / 2 : (ipi + imi) / 2;
            const double a = 2 * std::numbers::pi * k * n / 128.0;
            suma += hr * std::cos(a) - hi * std::sin(a);
        }
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * n / 64) + 0.08 * std::cos(4 * std::numbers::pi * n / 64);
        return w / 128.0 * suma;
    };
    // Tap 0 is left out because the window zeroes it, and the 2e-4 tolerance covers the filter's
    // float taps.
    for (std::size_t n : {1u, 5u, 32u, 63u}) {
        EXPECT_NEAR(x.directo[n], toma(n, false), 2e-4) << n;
        EXPECT_NEAR(x.cruzado[n], toma(n, true), 2e-4) << n;
    }
}

TEST(FiltroBacchXtc, VolverAlModo1EmpiezaVacioYLaGeometriaConservaLaHistoria) {
    auto e = espacial(48000);
    // Entering mode 1 sets `enganchado`.
    seleccionar_modo_espacial(*e, 1);
    EXPECT_TRUE(e->xtc.enganchado);
    for (int n = 0; n < 10; ++n) {
        float l = 0.4f, r = -0.1f;
        e->procesar(l, r);
        EXPECT_LE(std::fabs(l), 1.0f);
    }
    // A geometry change redesigns the filter but keeps the history: after 10 frames the index is
    // 10 and slot 3 still holds 0.4.
    fijar_geometria_xtc(*e, 45.0f, 2.0f, 8.0f);  // la historia sigue
    EXPECT_EQ(e->xtc.indice, 10u);
    EXPECT_EQ(e->xtc.historia_izquierda[3], 0.4f);
    seleccionar_modo_espacial(*e, 1);  // seguir en 1 no la borra
    EXPECT_EQ(e->xtc.indice, 10u);
    seleccionar_modo_espacial(*e, 4);
    // Only leaving mode 1 and coming back resets the index and clears the history.
    seleccionar_modo_espacial(*e, 1);
    EXPECT_EQ(e->xtc.indice, 0u);
    for (float v : e->xtc.historia_izquierda) ASSERT_EQ(v, 0.0f);
}

TEST(EspacialidadBinaural, SigueLaFrecuenciaDelDispositivo) {
    auto e = espacial(44100);
    seleccionar_modo_espacial(*e, 4);
    // At 192 kHz the reflection delays, the crossfeed delay (0.00038074105 s × rate), the
    // low-pass, the XTC taps and the 6800 Hz, −7 dB, Q 2.8 peak are all redesigned for the new
    // rate.
    cambiar_tasa_espacial(*e, 192000);
    EXPECT_EQ(e->retardos_reflexion, (std::array<std::uint64_t, 4>{672, 1382, 2304, 3552}));
    EXPECT_NEAR(e->retardo_cruce, 0.00038074105f * 192000.0f, 1e-3f);
    EXPECT_EQ(e->xtc.frecuencia_muestreo, 192000u);
    EXPECT_NEAR(e->coef_paso_bajo, std::exp(-2.0 * std::numbers::pi * 680.0 / 192000.0), 1e-6);
    FiltroBacchXtc referencia;
    referencia.frecuencia_muestreo = 192000;
    disenar_filtro_xtc(referencia);
    EXPECT_EQ(e->xtc.directo, referencia.directo);
    Biquad pico;
    pico.activo = true;
    disenar_biquad(pico, TipoBiquad::Pico, 6800.0f, -7.0f, 2.8f, 192000.0);
    EXPECT_EQ(e->eq_binaural_1.b0, pico.b0);
    // Por encima de 192 kHz las tomas se quedan dentro del anillo.
    cambiar_tasa_espacial(*e, 384000);
    for (auto t : e->retardos_reflexion) EXPECT_LT(t, MUESTRAS_REFLEXIONES);
    EXPECT_LE(e->retardo_cruce, 126.0f);
}

TEST(CadenaDsp, TopologiaYModoEspacialNoTocanElCaminoBitPerfect) {
    CadenaDsp c(48000);
    // Apagados: el cuadro sale bit a bit.
    float l = 0.123456f, r = -0.654321f;
    // With every stage off, both `procesar` and `sala_y_espacial` leave the float bits unchanged.
    c.procesar(l, r, 1.0f, false);
    c.sala_y_espacial(l, r, true);
    EXPECT_EQ(l, 0.123456f);
    EXPECT_EQ(r, -0.654321f);
    // Topología sólo cuando el enrutado cue lo deja.
    c.fijar_topologia(2, 0.5f);
    l = 1.0f;
    r = 0.0f;
    // With the third argument false, the topology is skipped.
    c.sala_y_espacial(l, r, false);
    EXPECT_EQ(l, 1.0f);
    c.sala_y_espacial(l, r, true);
    EXPECT_NEAR(r, 0.35355339f, 1e-6f);
    // Zona B con NaN: el nivel queda como estaba; el modo cambia.
    c.fijar_topologia(1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(c.ajustes().topologia, 1);
    EXPECT_EQ(c.ajustes().ganancia_zona_b, 0.5f);
    c.fijar_topologia(2, 0.5f);
    // Un cuadro no finito (del enrutado cue) no se queda en los anillos.
    for (int modo = 1; modo <= 4; ++modo) {
        c.fijar_modo_espacial(static_cast<std::uint8_t>(modo));
        l = std::numeric_limits<float>::quiet_NaN();
        r = std::numeric_limits<float>::infinity();
        // For each mode, a NaN/∞ frame must come out finite, and so must the 5000 normal frames
        // after it.
        c.sala_y_espacial(l, r, true);
        EXPECT_TRUE(std::isfinite(l) && std::isfinite(r)) << modo;
        for (int n = 0; n < 5000; ++n) {
            l = 0.1f;
            r = -0.1f;
            c.sala_y_espacial(l, r, true);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << modo << " " << n;
        }
    }
    // Un cambio de tasa llega al modo espacial.
    c.fijar_modo_espacial(3);
    c.cambiar_tasa(96000);
    // Mode 3's 0.3 ms at 96000 Hz is 28.8 samples.
    EXPECT_NEAR(c.espacial().retardo_cruce, 28.8f, 1e-3f);
}
