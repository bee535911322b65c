// Un acorde de seis cuerdas a 48 kHz con cada articulación (el arpegio dura
// 2.6 s, los otros 2.2 s). Objetivo: 500 veces el tiempo real, es decir un
// acorde de 2.6 s en menos de 5.2 ms.
#include <benchmark/benchmark.h>

#include "musica/sintetizador_karplus_strong.h"

namespace {

using namespace ridazer;

void BM_RasguearAcorde(benchmark::State& estado) {
    musica::ParametrosRasgueo p;
    p.frecuencias = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    p.articulacion = static_cast<std::uint8_t>(estado.range(0));
    p.duracion_s = p.articulacion == 1 ? 2.6 : 2.2;
    p.frecuencia_muestreo = 48000;
    for (auto _ : estado) benchmark::DoNotOptimize(musica::rasguear_acorde(p));
    estado.counters["veces_tiempo_real"] =
        benchmark::Counter(p.duracion_s * static_cast<double>(estado.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasguearAcorde)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
