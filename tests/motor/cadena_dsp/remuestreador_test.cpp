#include "motor/cadena_dsp/remuestreador.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "motor/anillo_lockfree.h"
#include "motor/motor_audio_realtime/decks.h"
#include "motor/motor_audio_realtime/motor.h"
#include "motor/muestras_prueba.h"

using namespace ridazer::motor;
using C = ridazer::mensajes::ComandoMotor;

namespace {

constexpr double PI = std::numbers::pi;

// Un seno estéreo de f Hz a la tasa dada, de n cuadros.
std::shared_ptr<prueba::MuestrasEnVector> seno(double f, double fs, std::size_t n, double amplitud = 0.5) {
    std::vector<float> v(2 * n);
    for (std::size_t k = 0; k < n; ++k)
        v[2 * k] = v[2 * k + 1] = static_cast<float>(amplitud * std::sin(2 * PI * f * double(k) / fs));
    return std::make_shared<prueba::MuestrasEnVector>(std::move(v));
}

// Lee el deck A hasta el final: los cuadros izquierdos.
std::vector<double> leer_todo(std::shared_ptr<prueba::MuestrasEnVector> m, std::uint32_t tasa_pista,
                              std::uint32_t tasa_salida, const ResamplerSinc* sinc) {
    EstadoDeck d;
    d.instalar(nullptr, prueba::datos_con(m, tasa_pista));
    d.reproduciendo = true;
    std::vector<double> salida;
    ParEstereo p;
    while (leer_deck(d, tasa_salida, p, sinc)) salida.push_back(p.l);
    return salida;
}

// Potencia de lo que queda tras quitar el tono de f Hz mejor ajustado (mínimos
// cuadrados con seno, coseno y continua), relativa a la del tono, en dB.
double residuo_db(const std::vector<double>& x, std::size_t desde, std::size_t hasta, double f, double fs) {
    double m[3][3] = {}, v[3] = {};
    for (std::size_t n = desde; n < hasta; ++n) {
        const double b[3] = {std::sin(2 * PI * f * double(n) / fs), std::cos(2 * PI * f * double(n) / fs), 1.0};
        for (int i = 0; i < 3; ++i) {
            v[i] += b[i] * x[n];
            for (int j = 0; j < 3; ++j) m[i][j] += b[i] * b[j];
        }
    }
    // Gauss sin pivote (la matriz es casi diagonal).
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k) {
            const double q = m[k][i] / m[i][i];
            for (int j = 0; j < 3; ++j) m[k][j] -= q * m[i][j];
            v[k] -= q * v[i];
        }
    double c[3];
    for (int i = 2; i >= 0; --i) {
        double s = v[i];
        for (int j = i + 1; j < 3; ++j) s -= m[i][j] * c[j];
        c[i] = s / m[i][i];
    }
    double tono = 0.0, resto = 0.0;
    for (std::size_t n = desde; n < hasta; ++n) {
        const double t = c[0] * std::sin(2 * PI * f * double(n) / fs) + c[1] * std::cos(2 * PI * f * double(n) / fs);
        tono += t * t;
        resto += (x[n] - t - c[2]) * (x[n] - t - c[2]);
    }
    return 10.0 * std::log10(resto / tono);
}

}  // namespace

TEST(Remuestreador, TablaDeSesentaYCuatroFases) {
    const ResamplerSinc r = crear_resampler_sinc(48000.0, 48000.0);
    EXPECT_EQ(r.razon, 1.0);
    EXPECT_EQ(r.modo, 0);
    // Fase 0: un impulso unidad en la toma 8 (el resto, ceros de redondeo).
    for (std::size_t j = 0; j < TOMAS_SINC; ++j) {
        if (j == 8)
            EXPECT_NEAR(r.tabla[j], 1.0, 1e-15);
        else
            EXPECT_NEAR(r.tabla[j], 0.0, 1e-15) << j;
    }
    // Cada fase suma 1, y la fase i tiene su máximo junto a x = 0.
    for (std::size_t i = 0; i < FASES_SINC; ++i) {
        double suma = 0.0;
        for (std::size_t j = 0; j < TOMAS_SINC; ++j) suma += r.tabla[i * TOMAS_SINC + j];
        EXPECT_NEAR(suma, 1.0, 1e-12) << i;
        EXPECT_GT(r.tabla[i * TOMAS_SINC + 8], r.tabla[i * TOMAS_SINC + 9]) << i;
        EXPECT_GE(r.tabla[i * TOMAS_SINC + 7], 0.0) << i;
    }
    // Una fase, contra la fórmula (antes de normalizar, su suma es su escala).
    const std::size_t i = 21;
    double crudo[TOMAS_SINC], suma = 0.0;
    for (std::size_t j = 0; j < TOMAS_SINC; ++j) {
        const double u = (double(j) + i / 64.0) / 16.0;
        const double w = 0.35875 - 0.48829 * std::cos(2 * PI * u) + 0.14128 * std::cos(4 * PI * u) -
                         0.01168 * std::cos(6 * PI * u);
        const double x = double(j) - 8.0 + i / 64.0;
        crudo[j] = w * std::sin(PI * x) / (PI * x);
        suma += crudo[j];
    }
    for (std::size_t j = 0; j < TOMAS_SINC; ++j) EXPECT_NEAR(r.tabla[i * TOMAS_SINC + j], crudo[j] / suma, 1e-15);

    // Como filtro prototipo a 64 veces la tasa: banda de paso plana hasta
    // 0,2·fs y las imágenes por encima de 0,8·fs muy atenuadas.
    auto respuesta = [&](double f) {  // f en fracciones de la tasa de entrada
        std::complex<double> h = 0.0;
        for (std::size_t fase = 0; fase < FASES_SINC; ++fase)
            for (std::size_t j = 0; j < TOMAS_SINC; ++j) {
                const double m = 64.0 * double(j) + double(fase);
                h += r.tabla[fase * TOMAS_SINC + j] * std::polar(1.0, -2 * PI * f * m / 64.0);
            }
        return 20.0 * std::log10(std::abs(h) / 64.0);
    };
    for (double f : {0.01, 0.1, 0.2}) EXPECT_NEAR(respuesta(f), 0.0, 0.5) << f;
    for (double f : {0.8, 0.9, 1.0, 1.1, 1.5, 2.0, 5.0}) EXPECT_LT(respuesta(f), -60.0) << f;
}

// Un seno de 10 kHz a 44,1 kHz leído a 48 kHz: con la tabla (modo 2) lo que
// no es el tono queda al menos 15 dB por debajo de la interpolación lineal;
// el modo 1 también mejora. La longitud es la de la pista a la tasa nueva.
TEST(Remuestreador, SenoDeDiezKilohercios) {
    auto pista = seno(10000.0, 44100.0, 44100);
    ResamplerSinc r = crear_resampler_sinc(44100.0, 48000.0);
    const auto lineal = leer_todo(pista, 44100, 48000, nullptr);
    r.modo = 1;
    const auto cercana = leer_todo(pista, 44100, 48000, &r);
    r.modo = 2;
    const auto mezclada = leer_todo(pista, 44100, 48000, &r);
    for (const auto* v : {&lineal, &cercana, &mezclada}) EXPECT_NEAR(double(v->size()), 48000.0, 2.0);
    const double r0 = residuo_db(lineal, 1000, 47000, 10000.0, 48000.0);
    const double r1 = residuo_db(cercana, 1000, 47000, 10000.0, 48000.0);
    const double r2 = residuo_db(mezclada, 1000, 47000, 10000.0, 48000.0);
    EXPECT_LT(r2, r0 - 15.0) << r0 << " " << r2;
    EXPECT_LT(r1, r0) << r0 << " " << r1;
    EXPECT_LT(r2, r1);
    // Un tono bajo pasa con la misma amplitud (banda de paso).
    const auto bajo = leer_todo(seno(1000.0, 44100.0, 44100), 44100, 48000, &r);
    double pico = 0.0;
    for (std::size_t n = 100; n + 100 < bajo.size(); ++n) pico = std::max(pico, std::fabs(bajo[n]));
    EXPECT_NEAR(pico, 0.5, 0.001);
}

// Los mensajes y las tasas del registro en el motor.
TEST(Remuestreador, ModosYTasasEnElMotor) {
    auto [p, k] = crear_anillo_lockfree(65536);
    ContextoMotor ctx;
    ctx.anillo_principal.emplace(std::move(p));
    ctx.tasa_dispositivo = 48000;
    MotorAudio motor(std::move(ctx), std::make_shared<EstadoMotorAudio>());
    const auto& r = motor.cadena().resampler();
    EXPECT_EQ(r.frecuencia_entrada, 48000.0);
    EXPECT_EQ(r.frecuencia_salida, 48000.0);
    EXPECT_EQ(r.razon, 1.0);

    struct Caso {
        std::uint8_t pedido, guardado;
    };
    for (auto c : {Caso{2, 2}, Caso{5, 0}, Caso{1, 1}, Caso{0, 0}}) {
        motor.aplicar(C::ModoResampling{c.pedido});
        EXPECT_EQ(r.modo, c.guardado) << int(c.pedido);
        EXPECT_EQ(motor.cadena().resampler_deck_a() != nullptr, c.guardado != 0);
    }
    // Un cambio de tasa sin pista en el deck A no toca el registro.
    motor.aplicar(C::FrecuenciaMuestreo{96000});
    EXPECT_EQ(r.frecuencia_salida, 48000.0);
    EXPECT_EQ(r.razon, 1.0);
    // Instalar en el deck A fija las dos tasas; un cambio de tasa con pista, la de salida.
    motor.instalar_con_datos(nullptr, prueba::datos_con(seno(440, 44100, 4410), 44100), 0, 1, DESTINO_DECK_A);
    EXPECT_EQ(r.frecuencia_entrada, 44100.0);
    EXPECT_EQ(r.frecuencia_salida, 96000.0);
    EXPECT_DOUBLE_EQ(r.razon, 44100.0 / 96000.0);
    motor.aplicar(C::FrecuenciaMuestreo{48000});
    EXPECT_EQ(r.frecuencia_salida, 48000.0);
    EXPECT_DOUBLE_EQ(r.razon, 44100.0 / 48000.0);
    // El deck B no lo toca.
    motor.instalar_con_datos(nullptr, prueba::datos_con(seno(440, 22050, 4410), 22050), 0, 2, DESTINO_DECK_B);
    EXPECT_EQ(r.frecuencia_entrada, 44100.0);
}
