// Importación de una carpeta de cancionero con 1.000 hojas en 50 subcarpetas,
// sobre una base con 10.000 pistas (el enlace con la pista busca entre ellas):
// primera importación en una base nueva y reimportación sin cambios. Las dos
// corren como en el reproductor, con el cerrojo de la base tomado de principio
// a fin. Las hojas se generan una vez en una carpeta de caché bajo /tmp.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "biblioteca/base_datos_biblioteca.h"
#include "musica/cancionero/importacion.h"

namespace {

namespace fs = std::filesystem;
using namespace ridazer;

constexpr int HOJAS = 1000;
constexpr int CARPETAS = 50;
constexpr int PISTAS = 10000;
constexpr const char* VERSION_CACHE = "v1";

const fs::path CACHE = "/tmp/ridazer_bench_cancionero";
const fs::path CARPETA = CACHE / "cancionero";

void preparar_hojas() {
    // Once the marker exists, the sheets are never regenerated. Changing HOJAS or the sheet text
    // therefore has no effect until VERSION_CACHE changes.
    const fs::path marca = CACHE / (std::string("lista_") + VERSION_CACHE);
    if (fs::exists(marca)) return;
    std::error_code ec;
    // Any partial cache is wiped first. This also deletes the .db files that base_nueva keeps in
    // the same folder.
    fs::remove_all(CACHE, ec);
    for (int i = 0; i < HOJAS; ++i) {
        // Sheets are spread round-robin, so each of the 50 folders gets 20 sheets; sheet 123 lands
        // in "Carpeta 23".
        const fs::path sub = CARPETA / fmt::format("Carpeta {:02}", i % CARPETAS);
        fs::create_directories(sub);
        // Artists repeat every 97 sheets, so sheet 123 becomes "Intérprete 026 - Canción 0123.md".
        std::ofstream f(sub / fmt::format("Intérprete {:03} - Canción {:04}.md", i % 97, i));
        // Each sheet starts with a front-matter block between --- lines that gives its title,
        // artist, key, tuning and chordpro format.
        f << fmt::format("---\ntitle: \"Canción {:04}\"\nartist: \"Intérprete {:03}\"\nkey: \"Am\"\n"
                         "tuning: \"E A D G B E\"\nformat: \"chordpro\"\n---\n\n",
                         i, i % 97);
        // The body is eight verses, each a chord line followed by a lyric line.
        for (int v = 0; v < 8; ++v)
            f << "Am        F         C         G\n"
                 "Una línea de letra para cantar encima de los acordes\n";
    }
    std::ofstream(marca) << "ok\n";
}

// Una base nueva con 10.000 pistas.
std::optional<biblioteca::BaseDatosBiblioteca> base_nueva(const std::string& nombre) {
    const fs::path ruta = CACHE / nombre;
    std::error_code ec;
    // The SQLite -wal and -shm side files are also deleted, so the opened base starts empty.
    for (const char* sufijo : {"", "-wal", "-shm"}) fs::remove(ruta.string() + sufijo, ec);
    auto bd = biblioteca::abrir_base_datos(ruta);
    if (!bd) return std::nullopt;
    // A recursive CTE counts k from 1 to PISTAS inside one transaction. It inserts every track
    // into the same album and performer, with paths /m/1.flac to /m/10000.flac.
    const auto r = bd->conexion.ejecutar(fmt::format(
        "BEGIN;"
        "INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'I', 0);"
        "INSERT INTO albumes (id, interprete_id, titulo) VALUES ('i___a', 'i', 'A');"
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < {}) "
        "INSERT INTO pistas (album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, "
        "sample_rate, bit_depth, mtime_archivo) SELECT 'i___a', 'i', 'Tema ' || k, 100, '/m/' || k || '.flac', "
        "'FLAC', 44100, 16, 0 FROM n;"
        "COMMIT;",
        PISTAS));
    if (!r) return std::nullopt;
    return std::move(bd).valor();
}

void informar(benchmark::State& estado, const biblioteca::ResultadoEscaneo& r) {
    estado.counters["archivos"] = static_cast<double>(r.archivos_escaneados);
    estado.counters["nuevas"] = static_cast<double>(r.canciones_nuevas);
    estado.counters["sin_cambios"] = static_cast<double>(r.canciones_sin_cambios);
    estado.counters["errores"] = static_cast<double>(r.errores);
}

void BM_CancioneroPrimeraImportacion(benchmark::State& estado) {
    preparar_hojas();
    biblioteca::ResultadoEscaneo ultimo;
    for (auto _ : estado) {
        // Building a fresh base with 10,000 inserts is left out of the timed part.
        estado.PauseTiming();
        auto bd = base_nueva("primera.db");
        if (!bd) {
            estado.SkipWithError("no se pudo preparar la base");
            return;
        }
        // A new, uncontended mutex is created on each iteration and held for the whole import, as
        // in the player.
        std::mutex cerrojo_base;
        estado.ResumeTiming();
        std::lock_guard<std::mutex> g(cerrojo_base);
        auto r = musica::sincronizar_carpeta_cancionero(*bd, CARPETA);
        if (r) ultimo = *r;
    }
    informar(estado, ultimo);
}
// The iteration count is fixed at three because each iteration rebuilds the base and reimports
// every sheet.
BENCHMARK(BM_CancioneroPrimeraImportacion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CancioneroReimportacionSinCambios(benchmark::State& estado) {
    preparar_hojas();
    // The static base persists across every run of this benchmark in the process. The first import
    // happens once, untimed, so each timed iteration finds nothing new.
    static std::optional<biblioteca::BaseDatosBiblioteca> bd;
    if (!bd) {
        bd = base_nueva("reimportacion.db");
        if (!bd) {
            estado.SkipWithError("no se pudo preparar la base");
            return;
        }
        (void)musica::sincronizar_carpeta_cancionero(*bd, CARPETA);
    }
    std::mutex cerrojo_base;
    biblioteca::ResultadoEscaneo ultimo;
    for (auto _ : estado) {
        std::lock_guard<std::mutex> g(cerrojo_base);
        auto r = musica::sincronizar_carpeta_cancionero(*bd, CARPETA);
        if (r) ultimo = *r;
    }
    informar(estado, ultimo);
}
BENCHMARK(BM_CancioneroReimportacionSinCambios)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
