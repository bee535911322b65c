// El gestor de la biblioteca con 10.000 pistas (1.000 álbumes, 200 intérpretes):
// la reconstrucción de las cachés desde la base y el JSON de toda la
// biblioteca (la notificación que reciben los trabajadores y la página).
// Además del tiempo, cada banco informa de la memoria extra en su pico
// ("pico_MB"): lo reservado de más durante una pasada sobre lo que había antes.
// Meta: menos de 50 ms y menos de 20 MB extra en cada uno.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "biblioteca/formas_json.h"
#include "biblioteca/gestor_biblioteca.h"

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

constexpr int PISTAS = 10000;
constexpr int ALBUMES = 1000;
constexpr int INTERPRETES = 200;

fs::path g_carpeta_temporal;

fs::path preparar_base() {
    std::string plantilla = (fs::temp_directory_path() / "ridazer_bench_gestor_XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) std::abort();
    // Se borra al salir, después de cerrar la base (el gestor se destruye antes).
    g_carpeta_temporal = plantilla;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_carpeta_temporal, ec);
    });
    const fs::path ruta = fs::path(plantilla) / "biblioteca_ridazer.db";
    auto bd = abrir_base_datos(ruta);
    if (!bd) std::abort();
    auto& c = bd->conexion;
    (void)c.ejecutar("BEGIN");
    for (int i = 0; i < INTERPRETES; ++i)
        (void)c.ejecutar("INSERT INTO interpretes (id, nombre, genero_principal, actualizado_en) VALUES ('int_" +
                         std::to_string(i) + "', 'Intérprete " + std::to_string(i) + "', 'Rock', 0)");
    for (int i = 0; i < ALBUMES; ++i)
        (void)c.ejecutar("INSERT INTO albumes (id, interprete_id, titulo, anio, genero, total_pistas, "
                         "ruta_caratula, historia_disco) VALUES ('int_" +
                         std::to_string(i % INTERPRETES) + "___album_" + std::to_string(i) + "', 'int_" +
                         std::to_string(i % INTERPRETES) + "', 'Álbum " + std::to_string(i) + "', " +
                         std::to_string(1960 + i % 60) +
                         ", 'Rock', 10, 'cache_revista/covers/x.jpg', 'Una historia del disco.')");
    auto s = c.preparar(
        "INSERT INTO pistas (album_id, interprete_id, titulo, numero_pista, numero_disco, duracion_segundos, "
        "ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, "
        "'FLAC', 44100, 16, 0)");
    if (!s) std::abort();
    for (int i = 0; i < PISTAS; ++i) {
        const int album = i / (PISTAS / ALBUMES);
        const std::string interprete = "int_" + std::to_string(album % INTERPRETES);
        (void)s->vincular(1, interprete + "___album_" + std::to_string(album));
        (void)s->vincular(2, interprete);
        (void)s->vincular(3, "Canción número " + std::to_string(i));
        (void)s->vincular(4, static_cast<std::int64_t>(i % 10 + 1));
        (void)s->vincular(5, 180.0 + i % 120);
        (void)s->vincular(6, "/home/usuario/Música/Intérprete " + std::to_string(album % INTERPRETES) +
                                 "/Álbum " + std::to_string(album) + "/" + std::to_string(i % 10 + 1) +
                                 " Canción número " + std::to_string(i) + ".flac");
        (void)s->ejecutar();
        s->reiniciar();
    }
    (void)c.ejecutar("COMMIT");
    return ruta;
}

GestorBiblioteca& gestor() {
    static GestorBiblioteca g = [] {
        OpcionesInicioBiblioteca o;
        o.ruta_base_datos = preparar_base();
        o.carpeta_ejecutable = o.ruta_base_datos->parent_path();
        o.lanzar_hilo = [](std::string, std::function<void()>) {};  // sin sincronizador
        auto r = iniciar_biblioteca(o.ruta_base_datos->parent_path() / "no_existe", o);
        if (!r || cantidad_pistas_activas(*r) != PISTAS) std::abort();
        return std::move(*r);
    }();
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
