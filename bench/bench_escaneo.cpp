// Escaneo de una biblioteca de 10.000 FLAC pequeños y etiquetados en 1.000
// carpetas de álbum: escaneo completo en una base nueva, reescaneo sin cambios
// y reescaneo tras cambiar 20 archivos. La biblioteca se genera una vez en una
// carpeta de caché bajo /tmp (un FLAC hecho con ffmpeg, copiado y reetiquetado).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/escaneo/escaneo.h"
#include "arbol_flac_banco.h"
#include "lib/taglib/etiquetas_taglib.h"

namespace {

namespace fs = std::filesystem;
using namespace ridazer::biblioteca;

const ridazer::banco::ArbolFlac ARBOL{"/tmp/ridazer_bench_escaneo", 100};
const int ARCHIVOS = ARBOL.archivos();
const fs::path CACHE = ARBOL.cache;
const fs::path BIBLIOTECA = ARBOL.biblioteca();
const fs::path BASE_FLAC = ARBOL.flac_base();

bool preparar_biblioteca() { return ARBOL.preparar(); }

fs::path ruta_base(const std::string& nombre) { return CACHE / nombre; }

void borrar_base(const fs::path& ruta) {
    std::error_code ec;
    for (const char* sufijo : {"", "-wal", "-shm"}) fs::remove(ruta.string() + sufijo, ec);
}

// Una base vacía recién creada, fuera del tiempo medido; nada (y el banco
// marcado con el error) si no se pudo abrir.
std::optional<BaseDatosBiblioteca> base_nueva(benchmark::State& estado, const std::string& nombre) {
    estado.PauseTiming();
    fs::path ruta = ruta_base(nombre);
    borrar_base(ruta);
    auto bd = abrir_base_datos(ruta);
    estado.ResumeTiming();
    if (!bd) {
        estado.SkipWithError(bd.error().c_str());
        return std::nullopt;
    }
    return std::move(bd).valor();
}

OpcionesEscaneo opciones() {
    OpcionesEscaneo o;
    o.carpeta_caratulas = CACHE / "covers";
    return o;
}

void informar(benchmark::State& estado, const ResumenEscaneo& r) {
    estado.counters["analizadas"] = static_cast<double>(r.analizadas);
    estado.counters["omitidas"] = static_cast<double>(r.omitidas_por_mtime);
    estado.counters["actualizadas"] = static_cast<double>(r.actualizadas);
}

void BM_EscaneoCompleto(benchmark::State& estado) {
    if (!preparar_biblioteca()) {
        estado.SkipWithError("no se pudo generar la biblioteca de prueba");
        return;
    }
    ResumenEscaneo ultimo;
    for (auto _ : estado) {
        auto bd = base_nueva(estado, "completo.db");
        if (!bd) return;
        auto r = indexar_carpeta_raiz(*bd, BIBLIOTECA, opciones());
        if (!r) {
            estado.SkipWithError(r.error().c_str());
            return;
        }
        ultimo = r.valor();
    }
    informar(estado, ultimo);
    estado.SetItemsProcessed(static_cast<int64_t>(estado.iterations()) * ARCHIVOS);
}
BENCHMARK(BM_EscaneoCompleto)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Una base ya escaneada que comparten los dos reescaneos.
BaseDatosBiblioteca* base_escaneada(benchmark::State& estado) {
    static std::optional<BaseDatosBiblioteca> bd;
    if (bd) return &*bd;
    if (!preparar_biblioteca()) {
        estado.SkipWithError("no se pudo generar la biblioteca de prueba");
        return nullptr;
    }
    fs::path ruta = ruta_base("reescaneo.db");
    borrar_base(ruta);
    auto abierta = abrir_base_datos(ruta);
    if (!abierta) {
        estado.SkipWithError(abierta.error().c_str());
        return nullptr;
    }
    bd.emplace(std::move(abierta).valor());
    auto r = indexar_carpeta_raiz(*bd, BIBLIOTECA, opciones());
    if (!r) {
        estado.SkipWithError(r.error().c_str());
        bd.reset();
        return nullptr;
    }
    return &*bd;
}

void BM_ReescaneoSinCambios(benchmark::State& estado) {
    BaseDatosBiblioteca* bd = base_escaneada(estado);
    if (!bd) return;
    ResumenEscaneo ultimo;
    for (auto _ : estado) {
        auto r = indexar_carpeta_raiz(*bd, BIBLIOTECA, opciones());
        if (!r) {
            estado.SkipWithError(r.error().c_str());
            return;
        }
        ultimo = r.valor();
    }
    informar(estado, ultimo);
}
BENCHMARK(BM_ReescaneoSinCambios)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReescaneoTras20Cambios(benchmark::State& estado) {
    BaseDatosBiblioteca* bd = base_escaneada(estado);
    if (!bd) return;
    ResumenEscaneo ultimo;
    int64_t vuelta = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        // 20 archivos en 20 álbumes: cada uno se reescribe con otras etiquetas
        // y se pone en su sitio con un cambio de nombre (como hace un editor),
        // lo que mueve la hora de su carpeta; la hora se fija a la anterior más
        // un segundo para no depender del segundo en curso.
        ++vuelta;
        for (int k = 0; k < 20; ++k) {
            int i = (k * 37 + static_cast<int>(vuelta)) % ARBOL.interpretes, a = k % ARBOL.ALBUMES_POR_INTERPRETE, p = k % 7;
            fs::path destino = ARBOL.archivo_pista(i, a, p);
            struct stat antes {};
            ::stat(ARBOL.carpeta_album(i, a).c_str(), &antes);
            fs::path temporal = destino.string() + ".tmp";
            fs::copy_file(BASE_FLAC, temporal, fs::copy_options::overwrite_existing);
            (void)ridazer::lib::taglib::escribir_etiquetas(temporal,
                                                           ARBOL.etiquetas(i, a, p, fmt::format(" (v{})", vuelta)));
            fs::rename(temporal, destino);
            struct timespec t[2] = {{antes.st_mtim.tv_sec + 1, 0}, {antes.st_mtim.tv_sec + 1, 0}};
            ::utimensat(AT_FDCWD, ARBOL.carpeta_album(i, a).c_str(), t, 0);
        }
        estado.ResumeTiming();
        auto r = indexar_carpeta_raiz(*bd, BIBLIOTECA, opciones());
        if (!r) {
            estado.SkipWithError(r.error().c_str());
            return;
        }
        ultimo = r.valor();
    }
    informar(estado, ultimo);
}
BENCHMARK(BM_ReescaneoTras20Cambios)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Una sola carpeta de N archivos sin etiquetas (el caso de un volcado de
// grabaciones): cada archivo busca su resumen CUE en la carpeta, que se lee una
// vez por carpeta; archivos por segundo casi iguales con 1.000 y con 5.000
// dicen que el escaneo es lineal.
fs::path carpeta_sin_etiquetas(int archivos) {
    fs::path carpeta = CACHE / fmt::format("SinEtiquetas_{}", archivos);
    fs::path marca = carpeta / ".lista";
    if (fs::exists(marca)) return carpeta;
    std::error_code ec;
    fs::remove_all(carpeta, ec);
    fs::create_directories(carpeta);
    for (int i = 0; i < archivos; ++i)
        fs::copy_file(BASE_FLAC, carpeta / fmt::format("grabacion {:05}.flac", i), fs::copy_options::overwrite_existing);
    std::ofstream(marca) << "ok\n";
    return carpeta;
}

void BM_CarpetaSinEtiquetas(benchmark::State& estado) {
    if (!preparar_biblioteca()) {
        estado.SkipWithError("no se pudo generar la biblioteca de prueba");
        return;
    }
    const int archivos = static_cast<int>(estado.range(0));
    const fs::path carpeta = carpeta_sin_etiquetas(archivos);
    for (auto _ : estado) {
        auto bd = base_nueva(estado, "sin_etiquetas.db");
        if (!bd) return;
        auto r = indexar_carpeta_raiz(*bd, carpeta, opciones());
        if (!r || r->actualizadas != static_cast<uint64_t>(archivos)) {
            estado.SkipWithError(r ? "faltan pistas" : r.error().c_str());
            return;
        }
    }
    estado.SetItemsProcessed(static_cast<int64_t>(estado.iterations()) * archivos);
}
BENCHMARK(BM_CarpetaSinEtiquetas)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
