// El gestor de la biblioteca con 10.000 pistas (1.000 álbumes, 200 intérpretes):
// la reconstrucción de las cachés desde la base y el JSON de toda la
// biblioteca (la notificación que reciben los trabajadores y la página).
// Además del tiempo, cada banco informa de la memoria extra en su pico
// ("pico_MB"): lo reservado de más durante una pasada sobre lo que había antes.
// Meta: menos de 50 ms y menos de 20 MB extra en cada uno.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "biblioteca/formas_json.h"
#include "biblioteca/gestor_biblioteca.h"
#include "biblioteca_banco.h"

using namespace ridazer::biblioteca;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- medida de memoria
namespace {
std::atomic<long long> g_actual{0};
std::atomic<long long> g_pico{0};

void sumar(long long n) {
    const long long ahora = g_actual.fetch_add(n, std::memory_order_relaxed) + n;
    long long pico = g_pico.load(std::memory_order_relaxed);
    while (ahora > pico && !g_pico.compare_exchange_weak(pico, ahora, std::memory_order_relaxed)) {
    }
}

// Cabecera delante de cada bloque para saber su tamaño al liberarlo.
constexpr std::size_t CABECERA = 16;

void* reservar(std::size_t n) {
    void* p = std::malloc(n + CABECERA);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    sumar(static_cast<long long>(n));
    return static_cast<char*>(p) + CABECERA;
}
void liberar(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - CABECERA;
    sumar(-static_cast<long long>(*reinterpret_cast<std::size_t*>(base)));
    std::free(base);
}

// Mide el pico por encima de lo reservado al empezar.
struct MedidaPico {
    long long base = g_actual.load();
    MedidaPico() { g_pico.store(base); }
    double megas() const { return static_cast<double>(g_pico.load() - base) / (1024.0 * 1024.0); }
};
}  // namespace

void* operator new(std::size_t n) { return reservar(n); }
void* operator new[](std::size_t n) { return reservar(n); }
void operator delete(void* p) noexcept { liberar(p); }
void operator delete[](void* p) noexcept { liberar(p); }
void operator delete(void* p, std::size_t) noexcept { liberar(p); }
void operator delete[](void* p, std::size_t) noexcept { liberar(p); }

// ---------------------------------------------------------------- biblioteca de prueba
namespace {

GestorBiblioteca& gestor() {
    static GestorBiblioteca g = ridazer::banco::gestor_de_banco();
    return g;
}

}  // namespace

static void BM_ReconstruirCacheBiblioteca(benchmark::State& estado) {
    GestorBiblioteca& g = gestor();
    double pico = 0;
    for (auto _ : estado) {
        MedidaPico m;
        reconstruir_cache_biblioteca(g);
        pico = std::max(pico, m.megas());
        benchmark::DoNotOptimize(g.cache_albumes.data());
    }
    estado.counters["pico_MB"] = pico;
    estado.counters["pistas"] = static_cast<double>(cantidad_pistas_activas(g));
}
BENCHMARK(BM_ReconstruirCacheBiblioteca)->Unit(benchmark::kMillisecond);

// Lo que hace un trabajador con el cerrojo tomado: la copia de la caché de
// álbumes y la notificación escrita como texto.
static void BM_JsonBibliotecaCompleta(benchmark::State& estado) {
    GestorBiblioteca& g = gestor();
    double pico = 0;
    std::size_t bytes = 0;
    for (auto _ : estado) {
        MedidaPico m;
        auto texto = texto_notificacion_biblioteca(listar_albumes(g), "/home/usuario/Música");
        pico = std::max(pico, m.megas());
        bytes = texto->size();
        benchmark::DoNotOptimize(texto->data());
    }
    estado.counters["pico_MB"] = pico;
    estado.counters["texto_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_JsonBibliotecaCompleta)->Unit(benchmark::kMillisecond);

// El mismo JSON por el camino del valor JSON intermedio (para comparar).
static void BM_JsonBibliotecaPorValor(benchmark::State& estado) {
    GestorBiblioteca& g = gestor();
    double pico = 0;
    for (auto _ : estado) {
        MedidaPico m;
        nlohmann::json v = nlohmann::json::object();
        nlohmann::json lista = nlohmann::json::array();
        for (const auto& a : listar_albumes(g)) lista.push_back(*serializar_album(a));
        v["albumes"] = std::move(lista);
        v["directorio_raiz"] = "/home/usuario/Música";
        std::string texto = v.dump();
        pico = std::max(pico, m.megas());
        benchmark::DoNotOptimize(texto.data());
    }
    estado.counters["pico_MB"] = pico;
}
BENCHMARK(BM_JsonBibliotecaPorValor)->Unit(benchmark::kMillisecond);

// La consulta de pistas sola (la parte de la base en la reconstrucción).
static void BM_PistasParaReproductor(benchmark::State& estado) {
    GestorBiblioteca& g = gestor();
    for (auto _ : estado) {
        auto bd = g.base_datos->bloquear();
        auto r = pistas_para_reproductor(*bd);
        benchmark::DoNotOptimize(r->data());
    }
}
BENCHMARK(BM_PistasParaReproductor)->Unit(benchmark::kMillisecond);
