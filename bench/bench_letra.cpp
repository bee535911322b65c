// "/api/letra" por HTTP sobre el bucle local, con la biblioteca de 10.000
// pistas de los bancos, para una pista cuya letra, traducción y análisis ya
// están guardados: un cliente solo y 16 a la vez. Ningún servicio de fuera se pide (las
// direcciones apuntan a un puerto cerrado del bucle local). "p99_ms" es el
// percentil 99 de la latencia de cada cliente, promediado entre los clientes.
// Meta: p99 < 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "biblioteca_banco.h"
#include "musica/registros_analisis.h"
#include "peticion_banco.h"
#include "remoto/organo_lirico_musical_letra.h"
#include "remoto/vertebra_remoto.h"

using namespace ridazer;

using banco::pedir;

namespace {

struct Servidor {
    std::uint16_t puerto = 0;
    std::string objetivo;
};

const Servidor& servidor() {
    static Servidor s = [] {
        auto gestor = biblioteca::compartir_gestor(banco::gestor_de_banco());
        std::int64_t id = 0;
        {
            auto g = gestor->bloquear();
            id = biblioteca::lista_activa(*g)->front().id;
            auto bd = g->base_datos->bloquear();
            std::string letra, espanol;
            for (int i = 0; i < 40; ++i) {
                letra += "[00:" + std::to_string(10 + i) + ".00] Hello there my old friend number " + std::to_string(i) + "\n";
                espanol += "[00:" + std::to_string(10 + i) + ".00] Hola mi viejo amigo número " + std::to_string(i) + "\n";
            }
            if (!biblioteca::guardar_letra_pista(*bd, id, letra, espanol, true).ok()) std::abort();
            std::vector<musica::AcordePaso> acordes;
            for (int k = 0; k < 90; ++k) acordes.push_back({2.0f * static_cast<float>(k), "Am", {9, 0, 4}});
            if (!biblioteca::guardar_analisis_musical(*bd, id, 96.0, std::string("A Minor"), "4/4", false,
                                                      musica::serializar_lista_acordes(acordes),
                                                      musica::serializar_lista_secciones({{0.0f, "Intro"}}))
                     .ok())
                std::abort();
        }
        auto servicio = std::make_shared<remoto::ServicioLetras>();
        servicio->gestor = gestor;
        auto& d = servicio->opciones.direcciones;
        d.lrclib = d.letras_texto = d.traductor = "http://127.0.0.1:9";
        remoto::EntradaServidorHttp e;
        e.puerto_base = 0;
        e.letras = servicio;
        auto r = remoto::iniciar_servidor_http(std::move(e));
        if (!r) std::abort();
        return Servidor{r->puerto, "/api/letra?artista=&titulo=&id=" + std::to_string(id)};
    }();
    return s;
}

}  // namespace

static void BM_LetraGuardada(benchmark::State& estado) {
    const Servidor& s = servidor();
    std::string buffer(1 << 17, '\0');
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (auto _ : estado) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = pedir(s.puerto, s.objetivo, buffer);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (bytes < 2000) estado.SkipWithError("respuesta corta");
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    estado.SetItemsProcessed(estado.iterations());
    estado.counters["p99_ms"] = benchmark::Counter(p99, benchmark::Counter::kAvgThreads);
    estado.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_LetraGuardada)->Threads(1)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
