// El estado del lector de CD con un disco de 99 pistas en una unidad de
// mentira (la TOC ya leída, sin demora): el recorrido de la TOC y su JSON, lo
// que el programa añade al tiempo de la propia unidad. Meta: menos de 100 µs.
#include <benchmark/benchmark.h>

#include <vector>

#include "biblioteca/vertebra_optica_cd.h"
#include "plataforma/unidades_opticas_falsas.h"

using namespace ridazer;

namespace {

plataforma::BufferToc toc_de_99_pistas() {
    std::vector<plataforma::EntradaToc> e;
    for (int k = 0; k <= 99; ++k) {
        plataforma::EntradaToc t;
        t.pista = k < 99 ? static_cast<std::uint8_t>(k + 1) : plataforma::PISTA_LEAD_OUT;
        // Pistas de 47 s: 99 caben en 78 minutos.
        const int segundos = 2 + k * 47;
        t.minutos = static_cast<std::uint8_t>(segundos / 60);
        t.segundos = static_cast<std::uint8_t>(segundos % 60);
        t.tramas = static_cast<std::uint8_t>(k % 75);
        e.push_back(t);
    }
    return plataforma::construir_toc(1, 99, e);
}

void BM_EstadoLectorCd99Pistas(benchmark::State& state) {
    plataforma::UnidadesOpticasFalsas unidades({plataforma::UnidadFalsa{'D', toc_de_99_pistas()}});
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string json = biblioteca::serializar_estado_cd(biblioteca::leer_estado_lector_cd(unidades));
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.counters["bytes_json"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EstadoLectorCd99Pistas)->Unit(benchmark::kMicrosecond);

void BM_EstadoLectorCdSinUnidad(benchmark::State& state) {
    plataforma::UnidadesOpticasFalsas ninguna;
    for (auto _ : state) {
        std::string json = biblioteca::serializar_estado_cd(biblioteca::leer_estado_lector_cd(ninguna));
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_EstadoLectorCdSinUnidad)->Unit(benchmark::kMicrosecond);

}  // namespace
