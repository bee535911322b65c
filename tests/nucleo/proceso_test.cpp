// El gancho de pánico con su registro de fallos y los banners.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <source_location>
#include <thread>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "apoyo/archivos.h"
#include "apoyo/sanitizadores.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "nucleo/proceso.h"

namespace ridazer::nucleo {
namespace {

namespace fs = std::filesystem;

// Corre cada prueba en una carpeta temporal propia como directorio de trabajo.
// La carpeta es única (mkdtemp): dos corridas de las pruebas a la vez en la
// misma máquina no se pisan el registro de fallos. El hijo de una prueba de
// muerte (el mismo binario, lanzado de nuevo) hereda su nombre por el entorno
// y escribe donde el padre lee.
class EnCarpetaTemporal : public ::testing::Test {
protected:
    // The folder name travels through this variable because a "threadsafe" death test re-runs the
    // binary, and the child runs SetUp again in a new process.
    static constexpr const char* VARIABLE_CARPETA = "RIDAZER_PRUEBA_CARPETA_PROCESO";
    void SetUp() override {
        anterior_ = fs::current_path();
        // In a death-test child the variable is already set, so the child reuses the parent's
        // folder and never creates its own.
        if (const char* heredada = std::getenv(VARIABLE_CARPETA)) {
            carpeta_ = heredada;
        } else {
            std::string plantilla = (fs::path(::testing::TempDir()) / "ridazer_proceso_XXXXXX").string();
            // mkdtemp replaces the XXXXXX suffix in place, so afterwards plantilla holds the real
            // path; if it fails, the ASSERT stops SetUp before the working directory changes.
            ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
            carpeta_ = plantilla;
            ::setenv(VARIABLE_CARPETA, plantilla.c_str(), 1);
            propia_ = true;
        }
        // The tests look for the report at carpeta_ / ARCHIVO_INFORME_FALLO, so the report has to
        // land in this working directory.
        fs::current_path(carpeta_);
    }
    void TearDown() override {
        // The old directory comes back first, so the process never stays inside the folder that
        // remove_all deletes.
        fs::current_path(anterior_);
        // Only the process that created the folder (propia_) unsets the variable and deletes the
        // folder, so a death-test child ending never removes what the parent still has to read.
        if (propia_) {
            ::unsetenv(VARIABLE_CARPETA);
            fs::remove_all(carpeta_);
        }
    }
    fs::path anterior_, carpeta_;
    bool propia_ = false;
};

// Both panics reach stderr, each followed by a blank line, but the file ends with one newline and
// holds only the second report: each call replaces the file rather than appending.
TEST_F(EnCarpetaTemporal, ElRegistroGuardaSoloElUltimoInforme) {
    testing::internal::CaptureStderr();
    const auto aqui = LugarFuente::current();
    gancho_panico("primer fallo", aqui);
    gancho_panico("segundo fallo", aqui);
    const std::string err = testing::internal::GetCapturedStderr();
    // lugar_de(aqui) is the "file:line:column: " prefix that comes before the message in stderr
    // and in the file.
    const std::string lugar = lugar_de(aqui);
    EXPECT_EQ(err, "CRITICAL ERROR (PANIC):\n" + lugar + "primer fallo\n\nCRITICAL ERROR (PANIC):\n" + lugar +
                       "segundo fallo\n\n");
    EXPECT_EQ(pruebas::leer_archivo(carpeta_ / ARCHIVO_INFORME_FALLO), "CRITICAL ERROR (PANIC):\n" + lugar + "segundo fallo\n");
    // Quien llama sin sitio da el suyo: archivo, línea y columna.
    EXPECT_TRUE(std::regex_match(lugar_de(LugarFuente::current()),
                                 std::regex(".*tests/nucleo/proceso_test\\.cpp:[0-9]+:[0-9]+: ")))
        << lugar_de(LugarFuente::current());
}

TEST_F(EnCarpetaTemporal, DosHilosQueFallanALaVezDejanUnInformeEntero) {
    // Informes de largo distinto: sin turno, el corto pisaría el principio del
    // largo y el registro quedaría mezclado.
    // Con ThreadSanitizer cada ronda cuesta decenas de veces más: menos rondas.
    constexpr std::size_t RONDAS = pruebas::CON_SANITIZADORES ? 40 : 500;
    // The reports have different lengths (300000 and 100000 characters), so an unserialized
    // overlap leaves a file equal to neither report.
    const std::string largo(300'000, 'L'), corto(100'000, 'c');
    const auto aqui = LugarFuente::current();
    const std::string informe_largo = informe_fallo(lugar_de(aqui) + largo);
    const std::string informe_corto = informe_fallo(lugar_de(aqui) + corto);
    testing::internal::CaptureStderr();
    for (std::size_t ronda = 0; ronda < RONDAS; ++ronda) {
        // A spin barrier: each thread counts itself and then busy-waits until both have arrived,
        // so the two gancho_panico calls start together.
        std::atomic<int> listos{0};
        auto fallar = [&](const std::string& texto) {
            ++listos;
            while (listos.load() < 2) {
            }
            gancho_panico(texto, aqui);
        };
        std::thread a(fallar, largo), b(fallar, corto);
        a.join();
        b.join();
        const std::string registro = pruebas::leer_archivo(carpeta_ / ARCHIVO_INFORME_FALLO);
        ASSERT_TRUE(registro == informe_largo || registro == informe_corto)
            << "ronda " << ronda << ": " << registro.size() << " bytes";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Each round prints both reports plus one extra newline for each; for example, 500 rounds give
    // 500 × (long + short + 2) bytes.
    EXPECT_EQ(err.size(), RONDAS * (informe_largo.size() + informe_corto.size() + 2));
}

TEST_F(EnCarpetaTemporal, UnHiloQueFallaDejaSuInformeYElProcesoSigue) {
    // With the hook installed, an exception that escapes a thread started by lanzar_hilo is
    // reported with the thread's name, and join still returns.
    instalar_gancho_panico();
    testing::internal::CaptureStderr();
    comun::lanzar_hilo("hilo-que-falla", [] { throw std::runtime_error("índice fuera de rango"); }).join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CRITICAL ERROR (PANIC):\nhilo 'hilo-que-falla': índice fuera de rango\n"), std::string::npos);
    EXPECT_EQ(pruebas::leer_archivo(carpeta_ / ARCHIVO_INFORME_FALLO), "CRITICAL ERROR (PANIC):\nhilo 'hilo-que-falla': índice fuera de rango\n");
    // The thread-failure hook is cleared so that later tests in this process do not report through
    // it.
    comun::fijar_gancho_fallo_hilo(nullptr);
}

TEST_F(EnCarpetaTemporal, UnaSenalFatalDejaElInformeYTerminaElProceso) {
    // The "threadsafe" style runs the child as a fresh execution of the binary, which is why the
    // fixture passes the folder through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            instalar_gancho_panico();
            comun::nombrar_hilo_actual("hilo-roto");
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "CRITICAL ERROR \\(PANIC\\):\nhilo 'hilo-roto' recibió SIGSEGV");
    // Back in the parent: the child wrote the report into the shared folder.
    EXPECT_NE(pruebas::leer_archivo(carpeta_ / ARCHIVO_INFORME_FALLO).find("hilo 'hilo-roto' recibió SIGSEGV"), std::string::npos);
}

TEST_F(EnCarpetaTemporal, UnTerminateDejaElInforme) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            instalar_gancho_panico();
            comun::nombrar_hilo_actual("principal");
            try {
                throw std::logic_error("estado imposible");
            } catch (...) {
                // terminate is called with an exception active, so the report carries that
                // exception's what() text after the thread name.
                std::terminate();
            }
        },
        "CRITICAL ERROR \\(PANIC\\):\nhilo 'principal': estado imposible");
    EXPECT_EQ(pruebas::leer_archivo(carpeta_ / ARCHIVO_INFORME_FALLO), "CRITICAL ERROR (PANIC):\nhilo 'principal': estado imposible\n");
}

TEST(Banners, CadaLineaOcupaSesentaYDosColumnas) {
    const auto lineas = marco_banner(
        "🎺 DO ZEVOVAV • v1.0.0",
        {{"Carpeta de Música", "/home/usuaria/Música/una carpeta con un nombre muy largo que no cabe en una línea"},
         {"Corto", "sí"},
         {"Sin espacios", std::string(130, 'x')}});
    ASSERT_GE(lineas.size(), 8u);
    // Width counts screen columns, not bytes: "┌" and "─" are three bytes each in UTF-8 but take
    // one column.
    for (const auto& l : lineas) EXPECT_EQ(ancho_visual(l), 62u) << l;
    // The top border is 60 "─" between two corners, which makes 62 columns.
    EXPECT_EQ(lineas.front(), "┌" + [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "─";
        return s;
    }() + "┐");
    // El valor partido conserva todo su texto (sin contar blancos ni el marco).
    auto sin_blancos = [](const std::string& t) {
        std::string r;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == ' ') continue;
            // "│" takes three UTF-8 bytes; adding 2 here, plus the loop's ++, skips the whole
            // border character.
            if (t.compare(i, 3, "│") == 0) {
                i += 2;
                continue;
            }
            r += t[i];
        }
        return r;
    };
    std::string todo;
    for (const auto& l : lineas) todo += sin_blancos(l);
    // Blanks are removed before comparing because wrapping may split the value at spaces and pad
    // the lines.
    EXPECT_NE(todo.find(sin_blancos("/home/usuaria/Música/una carpeta con un nombre muy largo que no cabe en una línea")),
              std::string::npos);
    // The 130 'x' contain no blanks, so the value has to be cut mid-word, yet all its characters
    // still appear in order.
    EXPECT_NE(todo.find(std::string(130, 'x')), std::string::npos);
}

TEST(Banners, VeredictoDelKaraokePorNivel) {
    // The bands are: up to 0.3 gives 70, up to 0.8 gives 88, and above that 98; 0.3 and 0.8
    // themselves fall in the lower band.
    EXPECT_EQ(veredicto_karaoke(0.0f).first, 70.0f);
    EXPECT_EQ(veredicto_karaoke(0.3f).first, 70.0f);
    EXPECT_EQ(veredicto_karaoke(0.31f).first, 88.0f);
    EXPECT_EQ(veredicto_karaoke(0.8f).first, 88.0f);
    EXPECT_EQ(veredicto_karaoke(0.81f).first, 98.0f);
}

}  // namespace
}  // namespace ridazer::nucleo
