// Análisis acústico de un FLAC de 3 minutos a 44,1 kHz estéreo, decodificación
// incluida, en el hilo que mide.
//
// "s_cpu_por_minuto" = segundos de CPU del hilo por minuto de audio (meta ≤ 0,25,
// es decir ≥ 240 veces el tiempo real en un núcleo); "veces_tiempo_real" = lo
// mismo visto al revés. "pico_heap_MB" = lo más que el montón creció durante un
// análisis (todo lo que pasa por malloc, FFmpeg incluido); "tope_MB" = la meta,
// 4 bytes × frecuencia × 181 + 8 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "../tests/lib/ffmpeg_generador.h"
#include "musica/analizador_acustico_offline.h"

// ---------------------------------------------------------------- contador del montón
// Este ejecutable sustituye malloc y compañía por las de glibc con la cuenta de
// los bytes vivos y su máximo.
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<long long> vivos{0};
std::atomic<long long> maximo{0};

void sumar(long long n) {
    const long long v = vivos.fetch_add(n, std::memory_order_relaxed) + n;
    long long m = maximo.load(std::memory_order_relaxed);
    while (v > m && !maximo.compare_exchange_weak(m, v, std::memory_order_relaxed)) {
    }
}
long long tam(void* p) { return p ? static_cast<long long>(malloc_usable_size(p)) : 0; }
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    sumar(tam(p));
    return p;
}
void free(void* p) {
    if (!p) return;
    vivos.fetch_sub(tam(p), std::memory_order_relaxed);
    __libc_free(p);
}
void* calloc(std::size_t a, std::size_t b) {
    void* p = __libc_calloc(a, b);
    sumar(tam(p));
    return p;
}
void* realloc(void* p, std::size_t n) {
    const long long antes = tam(p);
    void* q = __libc_realloc(p, n);
    if (q || n == 0) sumar(tam(q) - antes);
    return q;
}
void* memalign(std::size_t alineacion, std::size_t n) {
    void* p = __libc_memalign(alineacion, n);
    sumar(tam(p));
    return p;
}
void* aligned_alloc(std::size_t alineacion, std::size_t n) { return memalign(alineacion, n); }
int posix_memalign(void** r, std::size_t alineacion, std::size_t n) {
    void* p = memalign(alineacion, n);
    if (!p) return ENOMEM;
    *r = p;
    return 0;
}
}

namespace {

using namespace ridazer;

struct Archivo {
    pruebas_ffmpeg::CarpetaTemporal dir;
    std::string ruta;
    bool listo = false;
    Archivo() {
        if (!pruebas_ffmpeg::hay_ffmpeg()) return;
        ruta = dir / "tres_minutos_44k.flac";
        // Ruido rosa con un tono: se comprime como música, no como un seno puro.
        listo = pruebas_ffmpeg::ejecutar_ffmpeg(
            {"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:duration=180:seed=7", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=180", "-filter_complex",
             "[0][1]amix=inputs=2:normalize=0,pan=stereo|c0=c0|c1=0.8*c0+0.1*c1", "-c:a", "flac", "-sample_fmt",
             "s16", ruta});
    }
};

double cpu_hilo() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_AnalisisTresMinutos(benchmark::State& estado) {
    static Archivo archivo;
    if (!archivo.listo) {
        estado.SkipWithError("sin la orden ffmpeg para generar el archivo");
        return;
    }
    double cpu = 0.0;
    long long pico = 0;
    for (auto _ : estado) {
        const long long base = vivos.load();
        maximo.store(base);
        const double t0 = cpu_hilo();
        auto r = musica::analizar_archivo(archivo.ruta);
        cpu += cpu_hilo() - t0;
        pico = std::max(pico, maximo.load() - base);
        if (!r.ok()) {
            estado.SkipWithError(r.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(r->bpm);
    }
    const double por_analisis = cpu / static_cast<double>(estado.iterations());
    estado.counters["s_cpu_por_minuto"] = por_analisis / 3.0;
    estado.counters["veces_tiempo_real"] = 180.0 / por_analisis;
    estado.counters["pico_heap_MB"] = static_cast<double>(pico) / (1024.0 * 1024.0);
    estado.counters["tope_MB"] = (4.0 * 44100 * 181 + 8.0 * 1024 * 1024) / (1024.0 * 1024.0);
}
BENCHMARK(BM_AnalisisTresMinutos)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
