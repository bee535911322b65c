// El hilo de la conmutación del reloj: uno solo por trabajador, en política
// normal aunque lo lance un hilo de tiempo real, y dormido entre conmutaciones.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "apoyo/cpu_hilo.h"
#include "nucleo/reloj_dac_ui.h"

using namespace ridazer;
using namespace std::chrono_literals;

namespace {

// Hilos del proceso con ese nombre (el núcleo guarda 15 bytes).
int hilos_llamados(const std::string& nombre) {
    int n = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(t.path() / "comm");
        std::string comm;
        if (std::getline(f, comm) && comm == nombre) ++n;
    }
    return n;
}

std::optional<bool> esperar_respuesta(nucleo::TrabajadorRelojDac& t) {
    const auto plazo = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < plazo) {
        if (auto r = t.recoger()) return r;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

struct Visto {
    std::atomic<pthread_t> hilo{};
    std::atomic<int> politica{-1};
};

}  // namespace

// Dos conmutaciones por el mismo trabajador corren en un único hilo, que
// después espera sin gastar CPU.
TEST(TrabajadorRelojDac, UnSoloHiloQueDuermeEntreConmutaciones) {
    nucleo::TrabajadorRelojDac t;
    Visto visto;
    ASSERT_TRUE(t.pedir([&] {
        visto.hilo = pthread_self();
        return true;
    }));
    EXPECT_EQ(esperar_respuesta(t), std::optional<bool>(true));
    ASSERT_TRUE(t.pedir([&] { return pthread_equal(visto.hilo.load(), pthread_self()) != 0; }));
    EXPECT_EQ(esperar_respuesta(t), std::optional<bool>(true));
    EXPECT_EQ(hilos_llamados("ridazer-reloj-d"), 1);

    const auto cpu0 = pruebas::cpu_de_hilo(visto.hilo.load());
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(pruebas::cpu_de_hilo(visto.hilo.load()) - cpu0, 30ms);
}

// Un hilo nuevo hereda la política de quien lo crea: lanzado desde un hilo en
// SCHED_FIFO (sin SCHED_RESET_ON_FORK, como el hilo que abre un stream), el
// trabajador vuelve a la normal antes de conmutar.
TEST(TrabajadorRelojDac, LanzadoDesdeTiempoRealCorreEnPoliticaNormal) {
    std::optional<nucleo::TrabajadorRelojDac> t;
    Visto visto;
    bool tiempo_real = false;
    std::thread lanzador([&] {
        sched_param p{};
        p.sched_priority = 10;
        tiempo_real = sched_setscheduler(0, SCHED_FIFO, &p) == 0;
        if (!tiempo_real) return;
        t.emplace();
        t->pedir([&] {
            visto.politica = sched_getscheduler(0);
            return true;
        });
    });
    lanzador.join();
    if (!tiempo_real) GTEST_SKIP() << "el sistema no concede SCHED_FIFO a las pruebas";
    ASSERT_EQ(esperar_respuesta(*t), std::optional<bool>(true));
    EXPECT_EQ(visto.politica.load(), SCHED_OTHER);
}
