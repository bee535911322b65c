// Topología del procesador (tablas de derivación, marca, ajuste a las CPU
// permitidas) y blindaje del hilo de audio.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <cstring>
#include <thread>

#include "comun/consola.h"
#include "motor/consola_tiempo_real.h"
#include "motor/topologia_silicio.h"

using namespace ridazer;
using namespace ridazer::motor;
using ridazer::comun::CapturaConsola;
using ridazer::comun::Flujo;
using plataforma::NucleoFisico;

// Each case gives the logical CPU count and per-core reports (CPU mask, class) that
// derivar_topologia receives, and the counts, masks and two chosen CPUs it is expected to return;
// the name only labels failures.
TEST(TopologiaSilicio, TablaDeDerivacion) {
    struct Caso {
        const char* nombre;
        std::uint64_t logicos;
        std::vector<NucleoFisico> nucleos;
        std::uint64_t p, e, mascara_p, mascara_e, audio, dac;
    };
    // Híbrido: 8 núcleos de rendimiento con dos hilos y 4 de eficiencia.
    std::vector<NucleoFisico> hibrido;
    // Core i covers logical CPUs 2i and 2i+1 with class 1: i=0 gives 0x3, i=7 gives 0xC000, so the
    // eight together make the expected P mask 0xFFFF.
    for (int i = 0; i < 8; ++i) hibrido.push_back({std::uint64_t{3} << (2 * i), 1});
    // Single-thread class 0 cores on CPUs 16..19, which make the expected E mask 0xF0000.
    for (int i = 0; i < 4; ++i) hibrido.push_back({std::uint64_t{1} << (16 + i), 0});
    std::vector<NucleoFisico> todos_cero;
    // Twenty single-thread cores that all report class 0; the table expects the same numbers as
    // the hybrid case, so a report with no class 1 is not taken as twenty E cores.
    for (int i = 0; i < 20; ++i) todos_cero.push_back({std::uint64_t{1} << i, 0});
    // Without a report the expected P count is one per logical CPU up to 4 logicals, then half of
    // them (8 gives 4, 15 gives 7), capped at 8; the P mask covers at most the first 16 CPUs and
    // the rest are E (64 gives 48 E from bit 16). The audio and DAC CPUs drop to 2 and 3 below
    // four logicals, and to 0 and 0 with one.
    const std::vector<Caso> casos = {
        {"híbrido", 20, hibrido, 8, 4, 0xFFFF, 0xF0000, 4, 6},
        {"clase 0 con 20", 20, todos_cero, 8, 4, 0xFFFF, 0xF0000, 4, 6},
        {"sin informe, 12", 12, {}, 6, 0, 0xFFF, 0, 4, 6},
        {"sin informe, 8", 8, {}, 4, 0, 0xFF, 0, 4, 6},
        {"sin informe, 15", 15, {}, 7, 0, 0x7FFF, 0, 4, 6},
        {"sin informe, 16", 16, {}, 8, 0, 0xFFFF, 0, 4, 6},
        {"sin informe, 64", 64, {}, 8, 48, 0xFFFF, 0xFFFFFFFFFFFF0000ULL, 4, 6},
        {"sin informe, 4", 4, {}, 4, 0, 0xF, 0, 4, 6},
        {"sin informe, 3", 3, {}, 3, 0, 0x7, 0, 2, 3},
        {"sin informe, 2", 2, {}, 2, 0, 0x3, 0, 2, 3},
        {"sin informe, 1", 1, {}, 1, 0, 0x1, 0, 0, 0},
        {"un núcleo P", 6, {{0x3, 1}, {0x4, 0}, {0x8, 0}}, 1, 2, 0x3, 0xC, 0, 1},
    };
    // Every field is checked for every case, with the case name on failure so a bad row is easy to
    // find.
    for (const auto& c : casos) {
        auto t = derivar_topologia("CPU", c.logicos, c.nucleos);
        EXPECT_EQ(t.nucleos_p, c.p) << c.nombre;
        EXPECT_EQ(t.nucleos_e, c.e) << c.nombre;
        EXPECT_EQ(t.mascara_p, c.mascara_p) << c.nombre;
        EXPECT_EQ(t.mascara_e, c.mascara_e) << c.nombre;
        EXPECT_EQ(t.pcore_audio, c.audio) << c.nombre;
        EXPECT_EQ(t.pcore_dac, c.dac) << c.nombre;
        EXPECT_EQ(t.logicos, c.logicos) << c.nombre;
    }
}

TEST(TopologiaSilicio, AjusteALasCpuPermitidas) {
    struct Caso {
        std::uint64_t audio, dac;
        std::vector<std::uint32_t> permitidas;
        std::uint64_t audio_esperado, dac_esperado;
    };
    // Expected rule: keep each CPU if permitted, otherwise take the highest permitted below it
    // that the other one does not use; {2,4,5} keeps audio 4 and moves DAC 6 to 5. If nothing lies
    // below, the lowest permitted are used (8, 9); with one CPU both share it; an empty list
    // changes nothing.
    const std::vector<Caso> casos = {
        {4, 6, {0, 1, 2, 3, 4, 5, 6, 7}, 4, 6},  // todo permitido: no cambia
        {4, 6, {0, 1, 2, 3}, 3, 2},              // 4 CPU: los más altos, distintos
        {2, 3, {0, 1}, 1, 0},
        {0, 0, {0}, 0, 0},
        {0, 1, {5}, 5, 5},                       // una sola: comparten
        {4, 6, {8, 9, 10}, 8, 9},                // nada por debajo: los menores
        {4, 6, {2, 4, 5}, 4, 5},
        {4, 6, {}, 4, 6},                        // sin datos: no se toca
    };
    for (const auto& c : casos) {
        TopologiaSilicio t;
        t.pcore_audio = c.audio;
        t.pcore_dac = c.dac;
        ajustar_a_cpus_permitidas(t, c.permitidas);
        EXPECT_EQ(t.pcore_audio, c.audio_esperado) << c.audio << "," << c.dac;
        EXPECT_EQ(t.pcore_dac, c.dac_esperado) << c.audio << "," << c.dac;
    }
}

TEST(TopologiaSilicio, NombreDesdeLaMarca) {
    // Builds the zero-filled 48-byte brand buffer that nombre_cpu_desde_marca takes, copying at
    // most 48 bytes and leaving the rest NUL.
    auto marca = [](std::string_view s) {
        std::array<char, 48> a{};
        std::memcpy(a.data(), s.data(), std::min<std::size_t>(48, s.size()));
        return std::optional<std::array<char, 48>>(a);
    };
    // A missing, empty or all-blank brand, or one with invalid UTF-8, is expected to fall back to
    // the generic name; otherwise leading and trailing blanks are trimmed and valid multibyte text
    // is kept.
    EXPECT_EQ(nombre_cpu_desde_marca(std::nullopt), "Intel(R) Core(TM) Processor");
    EXPECT_EQ(nombre_cpu_desde_marca(marca("       Intel(R) Core(TM) i9-13900K")), "Intel(R) Core(TM) i9-13900K");
    EXPECT_EQ(nombre_cpu_desde_marca(marca("AMD Ryzen 9 7950X 16-Core Processor            ")),
              "AMD Ryzen 9 7950X 16-Core Processor");
    // Blancos, luego NUL, luego blancos otra vez.
    EXPECT_EQ(nombre_cpu_desde_marca(marca(std::string("  \0\0 Marca \0", 13))), "Marca");
    EXPECT_EQ(nombre_cpu_desde_marca(marca("")), "Intel(R) Core(TM) Processor");
    EXPECT_EQ(nombre_cpu_desde_marca(marca("   ")), "Intel(R) Core(TM) Processor");
    EXPECT_EQ(nombre_cpu_desde_marca(marca("CPU \xff\xfe")), "Intel(R) Core(TM) Processor");  // UTF-8 inválido
    EXPECT_EQ(nombre_cpu_desde_marca(marca("Procesador ñ")), "Procesador ñ");
}

// Runs the real detection, so expectations are tied to the process affinity mask rather than to
// fixed numbers: the logical count must equal the allowed CPUs, and both chosen CPUs must be
// allowed.
TEST(TopologiaSilicio, LineasDeEstaMaquina) {
    auto t = detectar_pcore();
    EXPECT_FALSE(t.nombre_cpu.empty());
    EXPECT_GE(t.logicos, 1u);
    EXPECT_GE(t.nucleos_p, 1u);
    cpu_set_t permitidas;
    CPU_ZERO(&permitidas);
    ASSERT_EQ(sched_getaffinity(0, sizeof(permitidas), &permitidas), 0);
    EXPECT_EQ(t.logicos, std::uint64_t(CPU_COUNT(&permitidas)));
    EXPECT_TRUE(CPU_ISSET(t.pcore_audio, &permitidas));
    EXPECT_TRUE(CPU_ISSET(t.pcore_dac, &permitidas));
    if (t.logicos > 1) {
        EXPECT_NE(t.pcore_audio, t.pcore_dac);
    }
    CapturaConsola consola;
    imprimir_banner_silicio(t);
    auto l = consola.lineas();
    // The banner is expected to be exactly 11 lines, the first a box top of 60 horizontal bars.
    ASSERT_EQ(l.size(), 11u);
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "Procesador : " + t.nombre_cpu));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "Hilo Motor DSP : P-Core Lógico #" + std::to_string(t.pcore_audio)));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "Hilo Consumidor DAC : P-Core Lógico #" + std::to_string(t.pcore_dac)));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "Memoria Física : Cuota de trabajo 128MB-1024MB (VirtualLock)"));
    EXPECT_EQ(l.front().texto, "┌" + [] { std::string s; for (int i = 0; i < 60; ++i) s += "─"; return s; }() + "┐");
}

TEST(BlindajeHilo, LineaDeBlindaje) {
    // The mask is printed in uppercase hex padded to at least 8 digits, growing past that for high
    // CPUs (1<<40 gives 11 digits); the boolean picks ACTIVO or AVISO and the last number is the
    // task.
    EXPECT_EQ(texto_blindaje(4, 0x10, true, 0),
              "Núcleo Lógico #4 (Máscara 0x00000010) | MMCSS: ACTIVO (Task 0) | Prioridad: TIME_CRITICAL (+15)");
    EXPECT_EQ(texto_blindaje(70, 0x40, false, 3),
              "Núcleo Lógico #70 (Máscara 0x00000040) | MMCSS: AVISO (Task 3) | Prioridad: TIME_CRITICAL (+15)");
    EXPECT_EQ(texto_blindaje(40, std::uint64_t{1} << 40, true, 0),
              "Núcleo Lógico #40 (Máscara 0x10000000000) | MMCSS: ACTIVO (Task 0) | Prioridad: TIME_CRITICAL (+15)");
}

TEST(BlindajeHilo, FijaElHiloYLaGuardaDevuelveLaHolgura) {
    cpu_set_t permitidas;
    CPU_ZERO(&permitidas);
    ASSERT_EQ(sched_getaffinity(0, sizeof(permitidas), &permitidas), 0);
    // Uses the lowest allowed CPU so pinning can succeed on any machine.
    int cpu = 0;
    while (!CPU_ISSET(cpu, &permitidas)) ++cpu;
    CapturaConsola consola;
    bool tiempo_real_visto = false;
    // Runs in its own thread so the pinning and priority change never reach the test's main
    // thread.
    std::thread([&] {
        const int holgura_antes = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        bool tiempo_real = false;
        {
            auto guarda = blindar_hilo_audio(std::uint64_t(cpu), "Prueba");
            EXPECT_EQ(guarda.nucleo, std::uint64_t(cpu));
            EXPECT_EQ(guarda.mascara, std::uint64_t{1} << cpu);
            cpu_set_t ahora;
            CPU_ZERO(&ahora);
            pthread_getaffinity_np(pthread_self(), sizeof(ahora), &ahora);
            EXPECT_EQ(CPU_COUNT(&ahora), 1);
            EXPECT_TRUE(CPU_ISSET(cpu, &ahora));
            // "ACTIVO" sólo con la prioridad de tiempo real concedida.
            EXPECT_EQ(guarda.mmcss_activo, guarda.prioridad_ok);
            EXPECT_LE(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);  // un hilo de tiempo real no tiene holgura
            // La prioridad: tiempo real si el sistema la concede, si no el aviso.
            int politica = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            EXPECT_EQ(guarda.prioridad_ok, politica == SCHED_FIFO);
            // vaciar_consola_rt runs before each check on the capture, here and after the join.
            vaciar_consola_rt();
            EXPECT_EQ(consola.contiene(Flujo::Error, "⚠️ [Silicio] Aviso: Permiso denegado para THREAD_PRIORITY_TIME_CRITICAL"),
                      !guarda.prioridad_ok);
            tiempo_real = guarda.prioridad_ok;
            // Copied out so the later checks, made after the join, know which status word to
            // expect.
            tiempo_real_visto = tiempo_real;
        }
        // Fuera del tiempo real la holgura vuelve a la de antes.
        if (!tiempo_real) {
            EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), holgura_antes);
        }
    }).join();
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "🛡️ [Blindaje Silicio - Prueba] Núcleo Lógico #" + std::to_string(cpu) +
                                                    " (Máscara 0x"));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, std::string("| MMCSS: ") + (tiempo_real_visto ? "ACTIVO" : "AVISO") +
                                                    " (Task 0) | Prioridad: TIME_CRITICAL (+15)"));
}

TEST(BlindajeHilo, AfinidadImposibleAvisaYSigue) {
    cpu_set_t permitidas;
    CPU_ZERO(&permitidas);
    ASSERT_EQ(sched_getaffinity(0, sizeof(permitidas), &permitidas), 0);
    int fuera = 63;
    while (fuera >= 0 && CPU_ISSET(fuera, &permitidas)) --fuera;
    if (fuera < 0) GTEST_SKIP() << "todas las CPU 0..63 están permitidas";
    CapturaConsola consola;
    // Core fuera+64 is passed while the expected warning mask is 1<<fuera: with fuera 63, core 127
    // is expected to give mask 0x8000000000000000. The banner must still print the requested
    // number, so a failed pin only warns.
    std::thread([&] { auto guarda = blindar_hilo_audio(std::uint64_t(fuera) + 64, "Fuera"); }).join();
    vaciar_consola_rt();
    const std::uint64_t mascara = std::uint64_t{1} << fuera;
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(mascara));
    EXPECT_TRUE(consola.contiene(Flujo::Error,
                                 std::string("⚠️ [Silicio] Aviso: No se pudo fijar afinidad de CPU para la máscara 0x") + hex));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "🛡️ [Blindaje Silicio - Fuera] Núcleo Lógico #" +
                                                    std::to_string(fuera + 64)));
}

TEST(BlindajeHilo, LaGuardaSoloDevuelveLaHolguraEnSuHilo) {
    std::thread([] {
        const int antes = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        {
            // While the guard lives, this thread's timer slack is expected to be 1.
            BlindajeHilo guarda(plataforma::holgura_minima_hilo(), 2, 0x4, false);
            EXPECT_TRUE(guarda.mmcss_activo);
            EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
            BlindajeHilo movida(std::move(guarda));
            // The moved-from guard must hold no handle, so only the moved-to guard restores the
            // slack at scope exit.
            EXPECT_FALSE(guarda.handle_mmcss.has_value());
        }
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), antes);

        // Soltada en otro hilo no toca ni ese hilo ni éste.
        auto guarda = std::make_unique<BlindajeHilo>(plataforma::holgura_minima_hilo(), 2, 0x4, false);
        std::thread([&] {
            const int ajena = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
            guarda.reset();
            EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), ajena);
        }).join();
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    }).join();
}
