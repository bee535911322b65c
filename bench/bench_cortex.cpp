// Rendimiento del lenguaje de intenciones: un texto de 50 instrucciones (meta:
// menos de 5 ms) y una coincidencia difusa contra los 21 nombres propios del
// córtex (meta: menos de 100 µs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "locucion/coincidencia_difusa.h"
#include "locucion/vertebra_cortex_ia.h"

using namespace ridazer;

namespace {

std::string texto_de_50() {
    const char* instrucciones[] = {
        "PROGRAMAR LUNES 08:30 RADIO \"radio nacional clasica\"",
        "PROGRAMAR miércoles 14:05 MUSICA ARTISTA \"zorzalen\"",
        "PROGRAMAR VIE 21:00 MENSAJE \"Bienvenidos a la sesión acústica\" MODO: PAUSA",
        "PROGRAMAR DOM 10:15 MUSICA genero \"Tango\"",
        "PROGRAMAR TODOS 7:5 RADIO \"Continentl\"",
    };
    std::string t;
    for (int i = 0; i < 50; ++i) {
        if (i) t += "; ";
        t += instrucciones[i % 5];
    }
    return t;
}

void BM_InterpretarIntencion50(benchmark::State& estado) {
    const std::string texto = texto_de_50();
    for (auto _ : estado) {
        estado.PauseTiming();
        locucion::CortexIa cortex = locucion::crear_cortex_ia();  // la agenda no crece entre vueltas
        estado.ResumeTiming();
        auto r = locucion::interpretar_intencion(cortex, texto);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_InterpretarIntencion50)->Unit(benchmark::kMicrosecond);

void BM_CoincidirNombre21(benchmark::State& estado) {
    const locucion::CortexIa cortex = locucion::crear_cortex_ia();
    std::vector<std::string> nombres = cortex.emisoras;
    nombres.insert(nombres.end(), cortex.artistas.begin(), cortex.artistas.end());
    // Una errata: ninguna igualdad corta el recorrido, todos los nombres se comparan.
    for (auto _ : estado) benchmark::DoNotOptimize(locucion::coincidir_nombre_difuso("Radio Minuto Unp", nombres));
}
BENCHMARK(BM_CoincidirNombre21)->Unit(benchmark::kMicrosecond);

}  // namespace
