// Cuánto tiene el enriquecedor tomado el cerrojo de la base por cada pista
// trabajada (sólo las escrituras: letra con traducción, análisis con 90
// acordes y 6 secciones, y la marca), con la biblioteca de 10.000 pistas de
// los bancos; el tiempo de cada iteración es el de una pista. Meta: menos de 2 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "biblioteca_banco.h"
#include "enriquecedor/enriquecedor_biblioteca.h"
#include "musica/registros_analisis.h"

using namespace ridazer;

namespace {

void BM_CerrojoPorPistaEnriquecida(benchmark::State& state) {
    auto gestor = biblioteca::compartir_gestor(banco::gestor_de_banco());
    std::vector<std::int64_t> ids;
    std::shared_ptr<biblioteca::BaseDatosCompartida> bd;
    {
        auto g = gestor->bloquear();
        for (const auto& p : *biblioteca::lista_activa(*g)) ids.push_back(p.id);
        bd = g->base_datos;
    }
    musica::AnalisisAcustico a;
    a.tonalidad = "A Minor";
    a.bpm = 96.0;
    for (int k = 0; k < 90; ++k) a.acordes.push_back({2.0f * static_cast<float>(k), "Am", {9, 0, 4}});
    for (int k = 0; k < 6; ++k) a.secciones.push_back({30.0f * static_cast<float>(k), "Verse"});
    enriquecedor::PistaEnriquecida p;
    for (int i = 0; i < 40; ++i) {
        p.letra += "[00:" + std::to_string(10 + i) + ".00] Hello there my old friend number " + std::to_string(i) + "\n";
        p.letra_espanol = p.letra_espanol.value_or("") + "[00:" + std::to_string(10 + i) + ".00] Hola amigo " +
                          std::to_string(i) + "\n";
    }
    p.sincronizada = true;
    p.analisis = &a;
    p.acordes_json = musica::serializar_lista_acordes(a.acordes);
    p.secciones_json = musica::serializar_lista_secciones(a.secciones);
    std::size_t i = 0;
    for (auto _ : state) {
        p.id = ids[i++ % ids.size()];
        auto g = bd->bloquear();
        benchmark::DoNotOptimize(enriquecedor::guardar_pista_enriquecida(*g, p));
    }
}
BENCHMARK(BM_CerrojoPorPistaEnriquecida)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
