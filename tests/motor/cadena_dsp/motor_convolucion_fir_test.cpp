#include "motor/cadena_dsp/motor_convolucion_fir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "motor/motor_audio_realtime/cadena_dsp.h"

using namespace ridazer::motor;

namespace {

constexpr double PI = std::numbers::pi;

// Magnitud en dB de los primeros n coeficientes de una respuesta a f Hz.
double db_respuesta(const std::vector<double>& ir, std::size_t n, double f, double fs) {
    std::complex<double> h = 0.0;
    for (std::size_t k = 0; k < n; ++k) h += ir[k] * std::polar(1.0, -2.0 * PI * f * double(k) / fs);
    return 20.0 * std::log10(std::abs(h));
}

}  // namespace

TEST(ConvolucionFir, PerfilesSintetizadosYNormalizados) {
    MotorConvolucionFir m = crear_motor_convolucion(48000.0);
    EXPECT_FALSE(m.activo);
    EXPECT_EQ(m.longitud, 1u);
    EXPECT_EQ(m.ir_izquierda[0], 1.0);

    // Perfil 4 sobre un impulso: 0,92/1,01, 0,03/1,01 y 0,06/1,01 en las tomas 0, 8 y 18.
    fijar_perfil_fir(m, 4);
    EXPECT_TRUE(m.activo);
    EXPECT_EQ(m.longitud, 384u);
    std::vector<double> salida;
    for (int n = 0; n < 40; ++n) {
        double l = n == 0 ? 1.0 : 0.0, r = l;
        m.procesar(l, r);
        EXPECT_EQ(l, r);
        salida.push_back(l);
    }
    for (int n = 0; n < 40; ++n) {
        const double esperado = n == 0 ? 0.92 / 1.01 : n == 8 ? 0.03 / 1.01 : n == 18 ? 0.06 / 1.01 : 0.0;
        EXPECT_NEAR(salida[n], esperado, 1e-15) << n;
    }

    // Tomas y norma L1 de cada perfil; el 7 es el 0.
    struct Caso {
        std::uint8_t perfil;
        std::uint64_t tomas;
        bool activo;
    };
    for (const Caso c : {Caso{0, 1, false}, Caso{1, 768, true}, Caso{2, 1536, true}, Caso{3, 512, true},
                         Caso{4, 384, true}, Caso{7, 1, false}}) {
        fijar_perfil_fir(m, c.perfil);
        EXPECT_EQ(m.longitud, c.tomas) << int(c.perfil);
        EXPECT_EQ(m.activo, c.activo) << int(c.perfil);
        EXPECT_EQ(m.perfil, c.perfil > 4 ? 0 : c.perfil);
        for (const auto* ir : {&m.ir_izquierda, &m.ir_derecha}) {
            double l1 = 0.0;
            for (std::size_t k = 0; k < m.longitud; ++k) l1 += std::fabs((*ir)[k]);
            EXPECT_NEAR(l1, 1.0, 1e-12) << int(c.perfil);
            for (std::size_t k = m.longitud; k < TAPS_FIR_MAXIMO; ++k) ASSERT_EQ((*ir)[k], 0.0);
        }
    }

    // Perfil 1: desde la toma 40 la cola derecha es la izquierda cambiada de
    // signo (fuera de las reflexiones tempranas, que son propias de cada canal;
    // cada canal lleva su norma: se compara respecto del sonido directo).
    fijar_perfil_fir(m, 1);
    for (std::size_t n = 40; n < 768; ++n) {
        if (n == 72 || n == 115 || n == 180 || n == 260 || n == 390) continue;
        ASSERT_NEAR(m.ir_derecha[n] / m.ir_derecha[0], -m.ir_izquierda[n] / m.ir_izquierda[0], 1e-15) << n;
    }
    EXPECT_NE(m.ir_izquierda[100], 0.0);
    // Perfil 2: dos colas distintas.
    fijar_perfil_fir(m, 2);
    EXPECT_NE(m.ir_izquierda[1000], m.ir_derecha[1000]);
    EXPECT_NE(m.ir_izquierda[1000], -m.ir_derecha[1000]);
}

// El perfil 3 se sintetiza a la tasa del dispositivo, también tras un cambio
// de 48 a 96 kHz: sus esquinas (105 Hz y 3.200 Hz) siguen en los mismos
// hercios. Realza los graves y hunde de 105 a 3.200 Hz respecto de los agudos.
TEST(ConvolucionFir, PerfilDeAuricularesSigueLaTasaDelDispositivo) {
    for (std::uint32_t tasa : {48000u, 96000u}) {
        CadenaDsp c(48000);
        c.fijar_convolucion(true, 3);
        if (tasa != 48000) c.cambiar_tasa(tasa);
        const auto& f = c.fir();
        const double fs = tasa;
        ASSERT_EQ(f.frecuencia_muestreo, fs);
        EXPECT_TRUE(f.activo);
        auto formula = [fs](double n) {
            const double w = 0.35875 - 0.48829 * std::cos(2 * PI * n / 511) + 0.14128 * std::cos(4 * PI * n / 511) -
                             0.01168 * std::cos(6 * PI * n / 511);
            const double g = n - 256;
            const double h105 = g == 0 ? 2 * 105 / fs : std::sin(2 * PI * 105 * g / fs) / (PI * g);
            const double h3200 = g == 0 ? 2 * 3200 / fs : std::sin(2 * PI * 3200 * g / fs) / (PI * g);
            return ((g == 0 ? 1.0 : 0.0) + 0.35 * h105 - 0.1 * h3200) * w;
        };
        for (double n : {1.0, 10.0, 100.0, 200.0, 250.0, 255.0, 257.0, 300.0, 511.0})
            EXPECT_NEAR(f.ir_izquierda[std::size_t(n)] / f.ir_izquierda[256], formula(n) / formula(256), 1e-12) << n;
        auto db = [&](double hz) { return db_respuesta(f.ir_izquierda, f.longitud, hz, fs); };
        const double agudos = db(12000.0);
        EXPECT_NEAR(db(3200.0) - agudos, 20 * std::log10(0.95), 0.15) << tasa;
        EXPECT_NEAR(db(1500.0) - agudos, 20 * std::log10(0.9), 0.15) << tasa;
        EXPECT_NEAR(db(6400.0) - agudos, 0.0, 0.15) << tasa;
        EXPECT_GT(db(20.0) - db(1500.0), 0.5) << tasa;
    }
}

// El producto interno rápido es la fórmula literal (en orden, con módulo),
// sobre ruido, con el anillo dando varias vueltas.
TEST(ConvolucionFir, LaConvolucionRapidaEsLaFormulaLiteral) {
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int p : {1, 2, 3, 4}) {
        const auto perfil = static_cast<std::uint8_t>(p);
        MotorConvolucionFir m = crear_motor_convolucion(44100.0);
        fijar_perfil_fir(m, perfil);
        std::vector<double> hl(TAPS_FIR_MAXIMO, 0.0), hr(TAPS_FIR_MAXIMO, 0.0);
        std::size_t pos = 0;
        for (int n = 0; n < 5000; ++n) {
            double l = u(g), r = u(g);
            hl[pos] = l;
            hr[pos] = r;
            double el = 0.0, er = 0.0;
            for (std::size_t k = 0; k < m.longitud; ++k) {
                el += m.ir_izquierda[k] * hl[(pos + TAPS_FIR_MAXIMO - k) % TAPS_FIR_MAXIMO];
                er += m.ir_derecha[k] * hr[(pos + TAPS_FIR_MAXIMO - k) % TAPS_FIR_MAXIMO];
            }
            pos = (pos + 1) % TAPS_FIR_MAXIMO;
            m.procesar(l, r);
            ASSERT_NEAR(l, el, 1e-12) << int(perfil) << " " << n;
            ASSERT_NEAR(r, er, 1e-12) << int(perfil) << " " << n;
        }
    }
}

// Los mensajes: {true, 0} no convoluciona (pero saca del camino bit-perfect);
// {false, 2} deja las respuestas del perfil 2 y las historias a cero; cada
// mensaje empieza desde silencio.
TEST(ConvolucionFir, MensajesYCaminoBitPerfect) {
    CadenaDsp c(48000);
    c.fijar_convolucion(true, 0);
    EXPECT_TRUE(c.fir().activo);
    EXPECT_FALSE(c.fir().procesa());
    // (que el motor encendido con el perfil 0 dithera está en la tabla de la cadena)

    c.fijar_convolucion(true, 2);
    for (int i = 0; i < 300; ++i) {
        float l = 0.2f, r = -0.2f;
        c.procesar(l, r, 1.0f, false);
    }
    ASSERT_NE(c.fir().historia_izquierda[5], 0.0);
    c.fijar_convolucion(false, 2);
    EXPECT_FALSE(c.fir().activo);
    EXPECT_EQ(c.fir().perfil, 2);
    EXPECT_EQ(c.fir().longitud, 1536u);
    for (double v : c.fir().historia_izquierda) ASSERT_EQ(v, 0.0);
    for (double v : c.fir().historia_derecha) ASSERT_EQ(v, 0.0);
    c.fijar_convolucion(true, 2);
    EXPECT_EQ(c.fir().historia_izquierda[5], 0.0);

    // Apagada, la cadena vuelve a ser bit-perfect.
    c.fijar_convolucion(false, 1);
    for (int i = 0; i < 100; ++i) {
        const float x = 0.123456f + 1e-6f * float(i);
        float l = x, r = -x;
        c.procesar(l, r, 1.0f, false);
        ASSERT_EQ(l, x);
        ASSERT_EQ(r, -x);
    }
}
