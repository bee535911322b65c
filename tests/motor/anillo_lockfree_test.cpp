#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "motor/anillo_lockfree.h"

using namespace ridazer::motor;

namespace {
std::vector<float> serie(std::size_t n, float desde = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), desde);
    return v;
}
}  // namespace

TEST(AnilloLockFree, CapacidadesPedidas) {
    struct Caso { std::uint64_t pedida, capacidad; };
    const Caso casos[] = {{0, 1024}, {1, 1024}, {1000, 1024}, {1024, 1024},
                          {1025, 2048}, {65536, 65536}, {65537, 131072}};
    for (const auto& c : casos) {
        auto [p, k] = crear_anillo_lockfree(c.pedida);
        EXPECT_EQ(p.capacidad(), c.capacidad) << c.pedida;
        EXPECT_EQ(k.capacidad(), c.capacidad) << c.pedida;
        EXPECT_EQ(p.libres(), c.capacidad - 1) << c.pedida;
    }
}

TEST(AnilloLockFree, UnaRanuraQuedaLibreYElRestoSePierde) {
    auto [p, k] = crear_anillo_lockfree(1024);
    auto datos = serie(2000);
    EXPECT_EQ(p.empujar(datos), 1023u);
    EXPECT_EQ(p.libres(), 0u);
    EXPECT_EQ(p.empujar(datos), 0u);
    std::vector<float> leido(2000, -1.0f);
    EXPECT_EQ(k.extraer(leido), 1023u);
    for (std::size_t i = 0; i < 1023; ++i) ASSERT_EQ(leido[i], datos[i]);
    EXPECT_EQ(leido[1023], -1.0f);  // el resto del destino es del llamador
    EXPECT_EQ(p.libres(), 1023u);
    EXPECT_FALSE(k.extraer_una().has_value());
}

TEST(AnilloLockFree, EmpujeQueCruzaElFinalSeLeeEnOrden) {
    auto [p, k] = crear_anillo_lockfree(1024);
    std::vector<float> tmp(1000);
    ASSERT_EQ(p.empujar(serie(1000, -5000.0f)), 1000u);
    ASSERT_EQ(k.extraer(tmp), 1000u);  // los contadores quedan en 1000
    auto datos = serie(600);           // ranuras 1000..1023 y 0..575
    ASSERT_EQ(p.empujar(datos), 600u);
    std::vector<float> leido(600);
    // Lectura en dos trozos (uno corta justo al final del almacenamiento), más extraer_una.
    ASSERT_EQ(k.extraer(std::span<float>(leido).first(24)), 24u);
    auto una = k.extraer_una();
    ASSERT_TRUE(una.has_value());
    leido[24] = *una;
    ASSERT_EQ(k.extraer(std::span<float>(leido).subspan(25)), 575u);
    EXPECT_EQ(leido, datos);
    EXPECT_EQ(k.disponibles(), 0u);
}

TEST(AnilloLockFree, VaciarDejaSoloLoEmpujadoDespues) {
    auto [p, k] = crear_anillo_lockfree(1024);
    p.empujar(serie(800));
    p.vaciar();
    EXPECT_EQ(k.disponibles(), 0u);
    p.empujar(serie(3, 9000.0f));
    std::vector<float> leido(10, -1.0f);
    EXPECT_EQ(k.extraer(leido), 3u);
    EXPECT_EQ(leido[0], 9000.0f);
    EXPECT_EQ(leido[2], 9002.0f);
    // Tras aplicarse el descarte el productor recupera todo el espacio.
    EXPECT_EQ(p.libres(), 1023u);
    // extraer_una también aplica el descarte.
    p.empujar(serie(5));
    p.vaciar();
    EXPECT_FALSE(k.extraer_una().has_value());
}

TEST(CallbacksAnillo, SalidaConFaltaRellenaConCerosYRecorta) {
    auto [p, k] = crear_anillo_lockfree(65536);
    std::vector<float> cola(100, 0.25f);
    cola[7] = 1.7f;
    cola[8] = -3.0f;
    p.empujar(cola);
    auto consumidor = std::make_shared<ConsumidorAnillo>(std::move(k));
    auto toma = std::make_shared<TomaVisual>();
    int blindajes = 0;
    std::uint64_t nucleo_visto = 0;
    EstadoCallbackDac estado{consumidor, toma, 3, [&](std::uint64_t n) { ++blindajes; nucleo_visto = n; }};
    std::vector<float> salida(480, 9.0f);
    callback_dac_anillo(estado, salida);
    EXPECT_EQ(salida[0], 0.25f);
    EXPECT_EQ(salida[7], 1.0f);
    EXPECT_EQ(salida[8], -1.0f);
    EXPECT_EQ(salida[99], 0.25f);
    for (std::size_t i = 100; i < 480; ++i) ASSERT_EQ(salida[i], 0.0f) << i;
    EXPECT_EQ(consumidor->disponibles(), 0u);
    // La toma ve lo mismo que el dispositivo, recortado.
    EXPECT_EQ(toma->muestras[1024 - 480 + 7], 1.0f);
    EXPECT_EQ(toma->muestras[1024 - 480 + 8], -1.0f);
    callback_dac_anillo(estado, salida);
    EXPECT_EQ(blindajes, 1);  // sólo la primera llamada blinda
    EXPECT_EQ(nucleo_visto, 3u);

    // Un estado nuevo sobre el mismo consumidor y la misma toma (el stream
    // reconstruido por un cambio de reloj) recorta igual.
    EstadoCallbackDac reconstruido{consumidor, toma, 3, {}};
    p.empujar(std::vector<float>{1.7f});
    std::vector<float> corto(4, 5.0f);
    callback_dac_anillo(reconstruido, corto);
    EXPECT_EQ(corto[0], 1.0f);
    EXPECT_EQ(toma->muestras[1020], 1.0f);

    // Cue: sin toma, el mismo relleno y recorte.
    auto [pc, kc] = crear_anillo_lockfree(1024);
    pc.empujar(std::vector<float>{1.7f, -0.5f});
    std::vector<float> cue(6, 7.0f);
    callback_salida_secundaria(kc, cue);
    EXPECT_EQ(cue, (std::vector<float>{1.0f, -0.5f, 0, 0, 0, 0}));
}

TEST(CallbacksAnillo, TomaVisualGuardaLasUltimas1024) {
    TomaVisual toma;
    auto grande = serie(2048);
    refrescar_toma_visual(toma, grande);
    for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(toma.muestras[i], grande[1024 + i]);
    auto pequeno = serie(256, 50000.0f);
    refrescar_toma_visual(toma, pequeno);
    for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(toma.muestras[i], grande[1024 + 256 + i]) << i;
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(toma.muestras[768 + i], pequeno[i]) << i;

    // Con el cerrojo tomado por el analizador la salida no espera ni toca la toma.
    std::array<float, MUESTRAS_TOMA_VISUAL> copia{};
    {
        std::lock_guard<std::mutex> g(toma.cerrojo);
        EXPECT_FALSE(refrescar_toma_visual(toma, grande));
        EXPECT_FALSE(copiar_toma_visual(toma, copia));
    }
    EXPECT_TRUE(copiar_toma_visual(toma, copia));
    EXPECT_EQ(copia[1023], pequeno[255]);
}

TEST(CallbacksAnillo, EntradaEmpujaLoQueCabe) {
    auto [p, k] = crear_anillo_lockfree(1024);
    callback_entrada_anillo(p, serie(1500));
    EXPECT_EQ(k.disponibles(), 1023u);
    EXPECT_EQ(k.extraer_una().value(), 1.0f);
}

// Dos hilos: el productor empuja números de serie y de vez en cuando vacía;
// el consumidor comprueba que nada llega dos veces, fuera de orden, ni anterior
// a un vaciado que ya había terminado cuando empezó su extraer.
TEST(AnilloLockFree, VaciarConConsumidorConcurrente) {
    auto [p, k] = crear_anillo_lockfree(1024);
    constexpr std::uint32_t TOTAL = 16'000'000;  // exacto en f32 (< 2^24)
    std::atomic<std::uint32_t> frontera{0};      // primer número empujado tras el último vaciado
    std::atomic<bool> fin{false};
    std::atomic<std::uint64_t> vaciados{0};
    std::atomic<std::uint64_t> progreso{0};  // lecturas del consumidor (para no vaciar sin que lea nada)

    std::thread productor([&, &p = p] {
        std::vector<float> bloque(97);
        std::uint32_t siguiente = 1;
        std::uint32_t vuelta = 0;
        std::uint64_t visto = 0;
        while (siguiente < TOTAL) {
            std::size_t n = std::min<std::size_t>(bloque.size(), TOTAL - siguiente);
            for (std::size_t i = 0; i < n; ++i) bloque[i] = static_cast<float>(siguiente + i);
            std::size_t escritas = p.empujar(std::span<const float>(bloque).first(n));
            siguiente += static_cast<std::uint32_t>(escritas);
            // Sólo se vacía cuando el consumidor ha leído algo desde el último vaciado:
            // en una máquina cargada el consumidor podría no llegar a leer nunca.
            const std::uint64_t ahora = progreso.load(std::memory_order_acquire);
            if (++vuelta % 3 == 0 && ahora != visto) {
                visto = ahora;
                p.vaciar();
                frontera.store(siguiente, std::memory_order_release);
                vaciados.fetch_add(1, std::memory_order_relaxed);
            }
            if (escritas == 0) std::this_thread::yield();
        }
        fin.store(true, std::memory_order_release);
    });

    std::vector<float> destino(128);
    float ultimo = 0.0f;
    std::uint64_t recibidas = 0;
    std::uint64_t fallos = 0;
    for (;;) {
        const bool termino = fin.load(std::memory_order_acquire);
        const float minimo = static_cast<float>(frontera.load(std::memory_order_acquire));
        std::size_t n = k.extraer(destino);
        for (std::size_t i = 0; i < n; ++i) {
            if (!(destino[i] > ultimo) || destino[i] < minimo) ++fallos;
            ultimo = destino[i];
        }
        recibidas += n;
        if (n > 0) progreso.fetch_add(1, std::memory_order_release);
        if (n == 0) {
            if (termino) break;
            std::this_thread::yield();
        }
    }
    productor.join();
    EXPECT_EQ(fallos, 0u);
    EXPECT_GT(vaciados.load(), 100u);
    EXPECT_GT(recibidas, 0u);
    EXPECT_LT(recibidas, TOTAL);  // algo se descartó de verdad
}
