// Un latido del afinador a 48 kHz: la medida del tono y las seis cuerdas sobre
// 2.048 muestras del micrófono, más la estimación del La4 de la grabación sobre
// el bloque visual de 1.024 muestras (que el latido sólo hace uno de cada 25).
// Objetivo: el latido entero en 3 ms o menos.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "musica/vertebra_afinador.h"

namespace {

using namespace ridazer;

std::vector<float> cuerda_la(std::size_t n, double tasa) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / tasa;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += 0.3 / h * std::sin(2.0 * std::numbers::pi * 110.0 * h * t);
        x[i] = static_cast<float>(v);
    }
    return x;
}

void BM_LatidoAfinador(benchmark::State& estado) {
    const std::vector<float> microfono = cuerda_la(2048, 48000.0);
    const std::vector<float> mono = cuerda_la(512, 48000.0);
    std::vector<float> bloque(1024);
    for (std::size_t i = 0; i < mono.size(); ++i) bloque[2 * i] = bloque[2 * i + 1] = mono[i];
    musica::EstadoAfinador afinador = musica::crear_afinador(2048);
    for (auto _ : estado) {
        benchmark::DoNotOptimize(musica::medir_tono_mpm(afinador, microfono.data(), microfono.size(), 48000));
        benchmark::DoNotOptimize(musica::analizar_seis_cuerdas(afinador, microfono.data(), microfono.size(), 48000));
        benchmark::DoNotOptimize(musica::estimar_a4_grabacion(bloque.data(), bloque.size(), 48000));
    }
}
BENCHMARK(BM_LatidoAfinador)->Unit(benchmark::kMillisecond);

void BM_MedirTono(benchmark::State& estado) {
    const std::vector<float> microfono = cuerda_la(2048, 48000.0);
    musica::EstadoAfinador afinador = musica::crear_afinador(2048);
    for (auto _ : estado)
        benchmark::DoNotOptimize(musica::medir_tono_mpm(afinador, microfono.data(), microfono.size(), 48000));
}
BENCHMARK(BM_MedirTono)->Unit(benchmark::kMillisecond);

void BM_SeisCuerdas(benchmark::State& estado) {
    const std::vector<float> microfono = cuerda_la(2048, 48000.0);
    const musica::EstadoAfinador afinador = musica::crear_afinador(2048);
    for (auto _ : estado)
        benchmark::DoNotOptimize(musica::analizar_seis_cuerdas(afinador, microfono.data(), microfono.size(), 48000));
}
BENCHMARK(BM_SeisCuerdas)->Unit(benchmark::kMillisecond);

}  // namespace
