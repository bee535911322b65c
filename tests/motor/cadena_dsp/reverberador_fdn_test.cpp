#include "motor/cadena_dsp/reverberador_fdn.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

#include "comun/consola.h"
#include "motor/anillo_lockfree.h"
#include "motor/consola_tiempo_real.h"
#include "motor/motor_audio_realtime/cadena_dsp.h"
#include "motor/motor_audio_realtime/motor.h"

using namespace ridazer::motor;

namespace {
using Retardos = std::array<std::uint64_t, LINEAS_FDN>;
constexpr auto nada = std::nullopt;

// Energía de la cola por ventanas de 50 ms tras un impulso, con la sala a mezcla 1.
std::vector<double> energia_cola(ReverberadorFdn& f, double fs, double segundos) {
    const auto ventana = static_cast<std::size_t>(fs * 0.05);
    std::vector<double> e;
    double suma = 0.0;
    const auto total = static_cast<std::size_t>(fs * segundos);
    for (std::size_t n = 0; n < total; ++n) {
        double l = n == 0 ? 1.0 : 0.0, r = l;
        f.procesar(l, r);
        suma += l * l + r * r;
        if ((n + 1) % ventana == 0) {
            e.push_back(suma);
            suma = 0.0;
        }
    }
    return e;
}
}  // namespace

TEST(ReverberadorFdn, RetardosPrimosPorTasa) {
    struct Caso {
        double fs;
        Retardos r;
    };
    const Caso casos[] = {
        {44100, {967, 1151, 1367, 1613, 1901, 2207, 2551, 2927}},
        {48000, {1039, 1249, 1487, 1753, 2069, 2399, 2777, 3181}},
        {96000, {2081, 2503, 2999, 3511, 4139, 4799, 5557, 6367}},
        {192000, {4157, 4999, 5953, 7013, 8287, 9601, 11113, 12739}},
        {22050, {967, 1151, 1367, 1613, 1901, 2207, 2551, 2927}},
        {1e7, {16383, 16383, 16383, 16383, 16383, 16383, 16383, 16383}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(retardos_fdn(c.fs), c.r) << c.fs;
        const ReverberadorFdn f = crear_reverberador_fdn(c.fs);
        EXPECT_EQ(f.retardos, c.r) << c.fs;
        EXPECT_EQ(f.frecuencia_muestreo, std::max(c.fs, 44100.0));
    }
    ReverberadorFdn f = crear_reverberador_fdn(48000);
    EXPECT_EQ(f.lineas.size() * sizeof(double), std::size_t{1} << 20);
    EXPECT_FALSE(f.activo);
    EXPECT_EQ(f.rt60, 0.85);
    EXPECT_EQ(f.mezcla, 0.15);
    EXPECT_EQ(f.amortiguacion, 0.28);
    // A 48 kHz y RT60 1,0 s, la línea 7 tiene ganancia 10^(−3·3181/48000).
    f.rt60 = 1.0;
    actualizar_ganancias_fdn(f);
    EXPECT_NEAR(f.ganancias[7], 0.633, 0.001);
    EXPECT_DOUBLE_EQ(f.ganancias[7], std::pow(10.0, -3.0 * 3181 / 48000.0));
    f.rt60 = 0.05;
    actualizar_ganancias_fdn(f);
    for (double g : f.ganancias) EXPECT_EQ(g, 0.0);
    f.rt60 = 1e6;
    actualizar_ganancias_fdn(f);
    for (double g : f.ganancias) EXPECT_EQ(g, 0.9995);
}

// Los casos de los mensajes, con la línea que imprime el motor.
TEST(ReverberadorFdn, PreajustesYValoresDeLosMensajes) {
    struct Caso {
        const char* nombre;
        ParametrosRecinto p;
        bool activo;
        double rt60, mezcla, amortiguacion;
    };
    // Cada caso parte de una sala nueva (mezcla 0,15).
    const Caso casos[] = {
        {"6 con 3,0 / 0,25 / −1", {6, 3.0f, 0.25f, nada}, true, 3.0, 0.25, 0.28},
        {"5 sin rt60 ni mezcla", {5, nada, nada, nada}, true, 3.80, 0.15, 0.12},
        {"rt60 20 y damping 0,9", {2, 20.0f, nada, 0.9f}, true, 7.5, 0.15, 0.7},
        {"mezcla 0", {3, nada, 0.0f, nada}, true, 1.50, 0.0, 0.25},
        {"4", {4, nada, nada, nada}, true, 2.20, 0.15, 0.20},
        {"rt60 0,1 → 0,15", {1, 0.1f, 2.0f, 0.01f}, true, 0.15, 1.0, 0.02},
    };
    for (const auto& c : casos) {
        CadenaDsp cadena(48000);
        cadena.fijar_recinto(c.p);
        const auto& f = cadena.recinto();
        EXPECT_EQ(f.activo, c.activo) << c.nombre;
        EXPECT_EQ(f.preajuste, c.p.preset) << c.nombre;
        EXPECT_NEAR(f.rt60, c.rt60, 1e-6) << c.nombre;
        EXPECT_NEAR(f.mezcla, c.mezcla, 1e-6) << c.nombre;
        EXPECT_NEAR(f.amortiguacion, c.amortiguacion, 1e-6) << c.nombre;
        EXPECT_EQ(f.procesa(), c.mezcla > 0.0001) << c.nombre;
    }
    EXPECT_EQ(preajuste_fdn(4).etiqueta, "Auditorio Sinfónico (RT60: 2.20s - Gran Sala de Ópera)");
    EXPECT_EQ(preajuste_fdn(9).etiqueta, "Bypass Directo (Bit-Perfect Puro)");

    // (con mezcla 0 la sala no corre pero cuenta como activa: en la tabla de la cadena)
    CadenaDsp c(48000);

    // Cambiar de preajuste conserva la cola; apagar la vacía.
    c.fijar_recinto({2, nada, 0.5f, nada});
    for (int i = 0; i < 4000; ++i) {
        float l = 0.3f, r = -0.1f;
        c.procesar(l, r, 1.0f, false);
    }
    const double muestra = c.recinto().lineas[100];
    ASSERT_NE(muestra, 0.0);
    c.fijar_recinto({5, nada, nada, nada});
    EXPECT_EQ(c.recinto().lineas[100], muestra);
    EXPECT_EQ(c.recinto().mezcla, 0.5);
    c.fijar_recinto({0, nada, nada, nada});
    EXPECT_FALSE(c.recinto().activo);
    for (double v : c.recinto().lineas) ASSERT_EQ(v, 0.0);
    for (auto e : c.recinto().escritura) EXPECT_EQ(e, 0u);
    EXPECT_EQ(c.recinto().mezcla, 0.5);  // los valores se quedan
}

// La cola cae unos 60 dB en el RT60 pedido (a 48 y, tras el cambio de tasa,
// a 96 kHz: el RT60 sigue en segundos), sin crecer nunca, y la salida es finita.
TEST(ReverberadorFdn, LaColaCaeSesentaDecibeliosEnSuRt60) {
    for (std::uint32_t tasa : {48000u, 96000u}) {
        CadenaDsp c(48000);
        c.fijar_recinto({6, 1.0f, 1.0f, 0.02f});
        if (tasa != 48000) c.cambiar_tasa(tasa);
        ReverberadorFdn f = c.recinto();
        ASSERT_EQ(f.frecuencia_muestreo, double(tasa));
        ASSERT_EQ(f.retardos, retardos_fdn(tasa));
        const auto e = energia_cola(f, tasa, 1.6);
        // De 0,3 s a 1,3 s: el RT60 (1 s) son 60 dB de energía.
        const double caida = 10.0 * std::log10(e[6] / e[26]);
        EXPECT_NEAR(caida, 60.0, 6.0) << tasa;
        for (std::size_t i = 8; i < e.size(); ++i) EXPECT_LT(e[i], e[i - 2]) << tasa << " " << i;
    }
    // La red no diverge con la realimentación al máximo y ruido a plena escala.
    ReverberadorFdn f = crear_reverberador_fdn(48000);
    configurar_recinto_fdn(f, 5, 7.5, 1.0, 0.02);
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double pico = 0.0;
    for (int n = 0; n < 48000 * 20; ++n) {
        double l = u(g), r = u(g);
        f.procesar(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
        pico = std::max({pico, std::fabs(l), std::fabs(r)});
    }
    EXPECT_LT(pico, 50.0);
}

// La mezcla de Hadamard y las tomas de salida, contra la fórmula literal: la
// primera vuelta de cada línea, con un impulso a la izquierda.
TEST(ReverberadorFdn, PrimerCuadroEsLaFormulaLiteral) {
    ReverberadorFdn f = crear_reverberador_fdn(48000);
    configurar_recinto_fdn(f, 3, 2.0, 0.5, 0.3);
    double l = 1.0, r = 0.5;
    f.procesar(l, r);
    // Las líneas estaban vacías: sale la parte seca, y en cada línea entra su inyección.
    EXPECT_DOUBLE_EQ(l, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(r, 0.5 * std::sqrt(0.5));
    const double li = 1.0 / std::sqrt(8.0), ri = 0.5 / std::sqrt(8.0);
    const double iny[8] = {li + ri, li - ri, ri - li, -li - ri, 0.85 * li + 0.52 * ri, 0.85 * ri - 0.52 * li,
                           0.65 * li - 0.75 * ri, -0.75 * li - 0.65 * ri};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(f.lineas[i * MUESTRAS_LINEA_FDN], iny[i], 1e-15) << i;
    // Con tomas arbitrarias en las lecturas, un cuadro de silencio: la matriz
    // de Hadamard, el filtro y las tomas de salida según la fórmula.
    ReverberadorFdn g = crear_reverberador_fdn(48000);
    configurar_recinto_fdn(g, 3, 2.0, 1.0, 0.3);
    double t[8];
    for (std::size_t i = 0; i < 8; ++i) {
        t[i] = 0.1 * double(i + 1) * (i % 3 == 0 ? -1 : 1);
        g.lineas[i * MUESTRAS_LINEA_FDN + MUESTRAS_LINEA_FDN - g.retardos[i]] = t[i];
    }
    double sl = 0.0, sr = 0.0;
    g.procesar(sl, sr);
    EXPECT_NEAR(sl, 0.35 * (t[0] - t[1] + t[2] - t[3] + t[4] - t[5] + t[6] - t[7]), 1e-15);
    EXPECT_NEAR(sr, 0.35 * (t[0] + t[1] - t[2] + t[3] - t[4] + t[5] + t[6] + t[7]), 1e-15);
    for (std::size_t k = 0; k < 8; ++k) {
        double y = 0.0;
        for (std::size_t j = 0; j < 8; ++j) y += (std::popcount(k & j) % 2 ? -1.0 : 1.0) * t[j];
        y /= std::sqrt(8.0);
        EXPECT_NEAR(g.filtros[k], 0.7 * y, 1e-15) << k;
        EXPECT_NEAR(g.lineas[k * MUESTRAS_LINEA_FDN], g.ganancias[k] * 0.7 * y, 1e-15) << k;
    }
}

// Los seis casos de RecintoFdn por el motor, con la línea que imprime (por la
// cola de tiempo real, desde otro hilo).
TEST(ReverberadorFdn, CadaMensajeImprimeLaSalaConSusValores) {
    using C = ridazer::mensajes::ComandoMotor;
    auto [p, k] = crear_anillo_lockfree(65536);
    ContextoMotor ctx;
    ctx.anillo_principal.emplace(std::move(p));
    ctx.tasa_dispositivo = 48000;
    MotorAudio motor(std::move(ctx), std::make_shared<EstadoMotorAudio>());
    struct Caso {
        C::RecintoFdn mensaje;
        const char* linea;
    };
    const std::string prefijo = "🏛️ [Recinto FDN 8] Conmutado a: ";
    const Caso casos[] = {
        {{3.0f, 0.25f, -1.0f, 6},
         "Recinto Personalizado (Ecuación de Sabine en Vivo) (RT60: 3.00s, Mix: 25.0%, Damping: 0.28)"},
        {{0.0f, -1.0f, -1.0f, 5},
         "Catedral Magna (RT60: 3.80s - Difusión Sacra Espaciosa) (RT60: 3.80s, Mix: 25.0%, Damping: 0.12)"},
        {{20.0f, -1.0f, 0.9f, 2}, "Sala Audiófila Viva (RT60: 0.85s - Living Hi-Fi) (RT60: 7.50s, Mix: 25.0%, Damping: 0.70)"},
        {{0.0f, 0.0f, -1.0f, 1},
         "Sala Seca de Control (RT60: 0.35s - Monitoreo Crítico) (RT60: 0.35s, Mix: 0.0%, Damping: 0.45)"},
        {{0.0f, 0.5f, -1.0f, 4},
         "Auditorio Sinfónico (RT60: 2.20s - Gran Sala de Ópera) (RT60: 2.20s, Mix: 50.0%, Damping: 0.20)"},
        {{0.0f, 0.5f, -1.0f, 9}, "Bypass Directo (Bit-Perfect Puro) (RT60: 2.20s, Mix: 50.0%, Damping: 0.20)"},
    };
    for (const auto& c : casos) {
        ridazer::comun::CapturaConsola consola;
        motor.aplicar(c.mensaje);
        vaciar_consola_rt();
        EXPECT_TRUE(consola.contiene(prefijo + c.linea)) << c.linea;
    }
    EXPECT_FALSE(motor.cadena().recinto().activo);
}
