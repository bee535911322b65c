/*
 * Tests the load governor. Each call to actualizar_con takes a pass duration in microseconds, an
 * optional current time in milliseconds and the caller's counters. It bumps those counters and the
 * governor's shared ticks, average and overload count, then returns a level from 0 to 3. That
 * level is also published in mensajes::ACTIVIDAD_RECIENTE. It rises with a heavy pass, a high
 * running average of (3 × previous + pass) / 4, or an order stamped in ULTIMA_ACTIVIDAD_MS less
 * than 2 500 ms before now. actualizar measures the pass itself from a steady_clock start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mensajes/actividad.h"
#include "nucleo/gobernador_carga.h"

using namespace ridazer;
using namespace ridazer::nucleo;

namespace {
// Atomic cells that the governor writes through contadores(); each test reads them back after its
// calls.
struct Celdas {
    std::atomic<std::uint64_t> llamadas{0};
    std::atomic<std::uint64_t> ultimo_us{0};
    std::atomic<std::uint32_t> lentas{0};
    std::atomic<std::uint64_t> contador{0};
    ContadoresEjecucion contadores() { return {llamadas, ultimo_us, lentas, contador}; }
};

// Fixed "now" in milliseconds, so the order-age cases never depend on the wall clock.
constexpr std::uint64_t AHORA = 1'700'000'000'000;

struct GobernadorTest : ::testing::Test {
    void SetUp() override {
        mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
        // Starting at 3 lets the first test prove that creating a governor resets the published
        // level to 0.
        mensajes::ACTIVIDAD_RECIENTE.store(3);
    }
    void TearDown() override {
        // Both globals are zeroed so no stamp or level leaks into the next test.
        mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
        mensajes::ACTIVIDAD_RECIENTE.store(0);
    }
};
}  // namespace

TEST_F(GobernadorTest, CrearloLimpiaElNivel) {
    auto g = crear_gobernador_carga();
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 0);
    EXPECT_EQ(g.promedio_us->load(), 800u);
    EXPECT_EQ(g.sobrecargas->load(), 0u);
    EXPECT_EQ(g.ticks->load(), 0u);
}

TEST_F(GobernadorTest, ContadoresYPasadasLentas) {
    auto g = crear_gobernador_carga();
    Celdas c;
    // 500 µs is not counted as slow but 501 µs is, so a pass is slow only when it is strictly
    // above 500 µs.
    EXPECT_EQ(g.actualizar_con(500, AHORA, c.contadores()), 0);  // sin órdenes y ligera: 0
    EXPECT_EQ(c.lentas.load(), 0u);
    g.actualizar_con(501, AHORA, c.contadores());
    EXPECT_EQ(c.lentas.load(), 1u);
    EXPECT_EQ(c.llamadas.load(), 2u);
    EXPECT_EQ(c.contador.load(), 2u);
    EXPECT_EQ(g.ticks->load(), 2u);
    EXPECT_EQ(c.ultimo_us.load(), 501u);
    // (3 × 800 + 500) / 4 = 725; (3 × 725 + 501) / 4 = 669
    EXPECT_EQ(g.promedio_us->load(), 669u);
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 0);
}

TEST_F(GobernadorTest, UnaPasadaLargaTrasMuchasNormales) {
    auto g = crear_gobernador_carga();
    Celdas c;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(g.actualizar_con(800, AHORA, c.contadores()), 0);
    EXPECT_EQ(g.promedio_us->load(), 800u);
    // A 15 000 µs pass gives level 3 by itself: (3 × 800 + 15 000) / 4 = 4 350 and one overload.
    EXPECT_EQ(g.actualizar_con(15'000, AHORA, c.contadores()), 3);
    EXPECT_EQ(g.promedio_us->load(), 4'350u);
    EXPECT_EQ(g.sobrecargas->load(), 1u);
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 3);
    // Justo en el umbral no basta una sola pasada: 14 500 µs da 2 (t > 8 000).
    EXPECT_EQ(g.actualizar_con(14'500, AHORA, c.contadores()), 2);
    EXPECT_EQ(g.sobrecargas->load(), 1u);
}

TEST_F(GobernadorTest, CargaSostenidaSubeANivelDosPorElPromedio) {
    auto g = crear_gobernador_carga();
    Celdas c;
    int primera_en_dos = -1;
    for (int i = 0; i < 60; ++i) {
        const std::uint64_t previo = g.promedio_us->load();
        const auto nivel = g.actualizar_con(7'000, AHORA, c.contadores());
        ASSERT_NE(nivel, 3);
        if (nivel == 2 && primera_en_dos < 0) {
            primera_en_dos = i;
            // The first level 2 arrives when 3 × previous + 7 000 exceeds 26 003, which puts the
            // new average at 6 501 or more.
            EXPECT_GT(3 * previo + 7'000, 26'003u);
            EXPECT_GE(g.promedio_us->load(), 6'501u);
        }
        if (primera_en_dos < 0) {
            EXPECT_LE(3 * previo + 7'000, 26'003u);
        }
    }
    // Since the average starts at 800, level 2 can never come on the first pass.
    EXPECT_GT(primera_en_dos, 0);
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 2);
    EXPECT_EQ(g.sobrecargas->load(), 0u);
    // Un promedio sostenido de 12 001 µs o más da 3 sin ninguna pasada de más de 14,5 ms.
    int niveles_tres = 0;
    // 14 000 µs stays under the single-pass threshold, so level 3 can only come from the average
    // climbing.
    for (int i = 0; i < 60; ++i) niveles_tres += g.actualizar_con(14'000, AHORA, c.contadores()) == 3;
    EXPECT_GT(niveles_tres, 0);
}

TEST_F(GobernadorTest, EdadDeLaUltimaOrden) {
    auto g = crear_gobernador_carga();
    Celdas c;
    struct Caso {
        std::uint64_t ultima;
        std::optional<std::uint64_t> ahora;
        int nivel;
    };
    // A stamp of 0 means no order. An age under 2 500 ms gives 1 and exactly 2 500 gives 0. A
    // missing "now" counts an existing stamp as recent. 300 µs keeps the load levels at 0.
    const Caso casos[] = {
        {0, AHORA, 0},                   // nunca hubo una orden
        {AHORA - 2'499, AHORA, 1},
        {AHORA - 2'500, AHORA, 0},
        {AHORA + 5'000, AHORA, 1},       // sello en el futuro: diferencia 0
        {AHORA, std::nullopt, 1},        // reloj antes de 1970: reciente
        {0, std::nullopt, 0},
    };
    for (const auto& caso : casos) {
        mensajes::ULTIMA_ACTIVIDAD_MS.store(caso.ultima);
        EXPECT_EQ(g.actualizar_con(300, caso.ahora, c.contadores()), caso.nivel) << caso.ultima;
        EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), caso.nivel);
    }
}

TEST_F(GobernadorTest, MideLaPasadaDesdeSuInicio) {
    auto g = crear_gobernador_carga();
    Celdas c;
    const auto inicio = std::chrono::steady_clock::now();
    // Sleeping 2 ms makes the measured pass at least 2 000 µs, which is slow, and marcar_actividad
    // makes the order recent.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    mensajes::marcar_actividad();
    const auto nivel = g.actualizar(inicio, c.contadores());
    EXPECT_GE(c.ultimo_us.load(), 2'000u);
    EXPECT_EQ(c.lentas.load(), 1u);
    // Una orden recién sellada: 1, salvo que la máquina vaya tan cargada que la pasada pase de 8 ms.
    EXPECT_GE(nivel, 1);
}
