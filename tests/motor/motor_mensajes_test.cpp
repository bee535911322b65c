#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "mensajes/comando_motor.h"

using namespace ridazer::mensajes;
using C = ComandoMotor;

// Muchos emisores, un receptor que vacía sin esperar: nada se pierde y cada
// emisor llega en su orden.
TEST(CanalMotor, MuchosEmisoresOrdenPorEmisor) {
    auto canal = crear_canal_motor();
    constexpr int EMISORES = 4, POR_EMISOR = 20000;
    std::vector<std::thread> hilos;
    for (int e = 0; e < EMISORES; ++e)
        hilos.emplace_back([&, e] {
            for (int i = 0; i < POR_EMISOR; ++i)
                canal->enviar(C::CargarDeckA{"", static_cast<std::uint64_t>(i), e});
        });
    std::vector<std::int64_t> ultimo(EMISORES, -1);
    int recibidos = 0, desorden = 0;
    while (recibidos < EMISORES * POR_EMISOR) {
        auto m = canal->recibir_durante(std::chrono::milliseconds(100));
        if (!m) continue;
        auto& c = m->como<C::CargarDeckA>();
        if (static_cast<std::int64_t>(c.indice) != ultimo[c.pista_id] + 1) ++desorden;
        ultimo[c.pista_id] = static_cast<std::int64_t>(c.indice);
        ++recibidos;
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(desorden, 0);
    EXPECT_FALSE(canal->intentar_recibir().has_value());

    // Un buzón cerrado suelta lo que se le envía.
    canal->cerrar();
    EXPECT_FALSE(canal->enviar(C::Reproducir{}));
    EXPECT_FALSE(canal->intentar_recibir().has_value());
}
