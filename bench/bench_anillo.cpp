// Rendimiento del anillo sin cerrojos: empujar y extraer en bloques del tamaño
// que usan el motor (1.024) y los dispositivos (480), en un hilo y entre dos.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "motor/anillo_lockfree.h"

using namespace ridazer::motor;

// Un solo hilo alterna empujar y extraer: coste de las dos copias y los contadores.
static void BM_EmpujarExtraer(benchmark::State& estado) {
    const auto bloque = static_cast<std::size_t>(estado.range(0));
    auto [p, k] = crear_anillo_lockfree(65536);
    std::vector<float> origen(bloque, 0.5f), destino(bloque);
    for (auto _ : estado) {
        benchmark::DoNotOptimize(p.empujar(origen));
        benchmark::DoNotOptimize(k.extraer(destino));
        benchmark::ClobberMemory();
    }
    estado.SetItemsProcessed(estado.iterations() * static_cast<std::int64_t>(bloque));
}
BENCHMARK(BM_EmpujarExtraer)->Arg(1)->Arg(480)->Arg(1024)->Arg(4096);

// extraer_una, como lee la etapa de karaoke el anillo del micrófono.
static void BM_ExtraerUna(benchmark::State& estado) {
    auto [p, k] = crear_anillo_lockfree(65536);
    std::vector<float> origen(1024, 0.25f);
    for (auto _ : estado) {
        p.empujar(origen);
        float suma = 0;
        for (int i = 0; i < 1024; ++i) suma += k.extraer_una().value_or(0.0f);
        benchmark::DoNotOptimize(suma);
    }
    estado.SetItemsProcessed(estado.iterations() * 1024);
}
BENCHMARK(BM_ExtraerUna);

// Productor y consumidor en hilos distintos: muestras por segundo de extremo a extremo.
static void BM_DosHilos(benchmark::State& estado) {
    const auto bloque = static_cast<std::size_t>(estado.range(0));
    constexpr std::size_t POR_ITERACION = 1 << 20;
    for (auto _ : estado) {
        auto [p, k] = crear_anillo_lockfree(65536);
        std::thread productor([&, &p = p] {
            std::vector<float> origen(bloque, 0.5f);
            std::size_t enviadas = 0;
            while (enviadas < POR_ITERACION) {
                std::size_t n = p.empujar(std::span<const float>(origen).first(std::min(bloque, POR_ITERACION - enviadas)));
                if (n == 0) std::this_thread::yield();
                enviadas += n;
            }
        });
        std::vector<float> destino(bloque);
        std::size_t recibidas = 0;
        while (recibidas < POR_ITERACION) {
            std::size_t n = k.extraer(destino);
            if (n == 0) std::this_thread::yield();
            recibidas += n;
        }
        productor.join();
    }
    estado.SetItemsProcessed(estado.iterations() * static_cast<std::int64_t>(POR_ITERACION));
}
BENCHMARK(BM_DosHilos)->Arg(480)->Arg(1024)->UseRealTime();
