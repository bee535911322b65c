// El catálogo por HTTP sobre el bucle local, con la biblioteca de 10.000 pistas
// de los bancos: "/api/albumes" armada (tras una invalidación) y guardada,
// "/api/pistas", y una carátula de 100 KB pedida por 16 clientes a la vez.
// Cada banco informa de los bytes de la respuesta ("bytes").
// Metas: armada < 60 ms, guardada < 10 ms, "/api/pistas" < 1 ms, 3.000 carátulas/s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "biblioteca_banco.h"
#include "nucleo/enlaces_biblioteca.h"
#include "peticion_banco.h"
#include "remoto/cache_albumes.h"
#include "remoto/vertebra_remoto.h"

using namespace ridazer;
namespace fs = std::filesystem;

using banco::pedir;

namespace {

struct Servidor {
    std::uint16_t puerto = 0;
};

const Servidor& servidor() {
    static Servidor s = [] {
        biblioteca::EnlacesBiblioteca enlaces;
        enlaces.invalidar_cache_albumes = remoto::invalidar_cache_albumes;
        auto gestor = biblioteca::compartir_gestor(banco::gestor_de_banco(std::move(enlaces)));
        // La carátula de 100 KB en la caché de carátulas de la carpeta de trabajo.
        fs::current_path(banco::carpeta_temporal());
        fs::create_directories("cache_revista/covers");
        std::string jpeg(100 * 1024, '\x5a');
        jpeg[0] = '\xFF';
        jpeg[1] = '\xD8';
        jpeg[2] = '\xFF';
        std::ofstream("cache_revista/covers/Intérprete_7_Álbum_7.jpg", std::ios::binary) << jpeg;

        remoto::EntradaServidorHttp e;
        e.puerto_base = 0;
        e.biblioteca = nucleo::acceso_biblioteca_http(std::move(gestor));
        auto r = remoto::iniciar_servidor_http(std::move(e));
        if (!r) std::abort();
        return Servidor{r->puerto};
    }();
    return s;
}

void medir(benchmark::State& estado, const std::string& objetivo, bool invalidar) {
    const auto puerto = servidor().puerto;
    std::string buffer(1 << 20, '\0');
    std::size_t bytes = 0;
    for (auto _ : estado) {
        if (invalidar) remoto::invalidar_cache_albumes();
        bytes = pedir(puerto, objetivo, buffer);
        if (bytes == 0) estado.SkipWithError("sin respuesta");
    }
    estado.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

static void BM_AlbumesArmada(benchmark::State& estado) { medir(estado, "/api/albumes", true); }
BENCHMARK(BM_AlbumesArmada)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AlbumesGuardada(benchmark::State& estado) {
    std::string b(1 << 20, '\0');
    (void)pedir(servidor().puerto, "/api/albumes", b);  // la deja guardada
    medir(estado, "/api/albumes", false);
}
BENCHMARK(BM_AlbumesGuardada)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Pistas(benchmark::State& estado) { medir(estado, "/api/pistas", false); }
BENCHMARK(BM_Pistas)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 16 clientes a la vez pidiendo la misma carátula; "items_per_second" son respuestas por segundo.
static void BM_Caratula16Clientes(benchmark::State& estado) {
    const auto puerto = servidor().puerto;
    std::string buffer(1 << 17, '\0');
    std::size_t bytes = 0;
    for (auto _ : estado) {
        bytes = pedir(puerto, "/api/caratula?artista=Int%C3%A9rprete%207&album=%C3%81lbum%207", buffer);
        if (bytes < 100 * 1024) estado.SkipWithError("respuesta corta");
    }
    estado.SetItemsProcessed(estado.iterations());
    estado.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_Caratula16Clientes)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
