// El canal de conexiones entre el aceptador y los trabajadores: cada conexión
// llega a un solo trabajador, en orden, sin quedarse varada cuando los
// trabajadores alternan entre la espera activa y el sueño; el tope frena al emisor.
#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "remoto/canal_sockets.h"

using ridazer::plataforma::SocketTcp;
using ridazer::remoto::CanalSockets;
using namespace std::chrono_literals;

namespace {

SocketTcp descriptor() { return SocketTcp(::eventfd(0, EFD_CLOEXEC)); }

}  // namespace

TEST(CanalSockets, CadaConexionLlegaUnaVezYEnOrden) {
    constexpr int N = 6000;
    constexpr int RECEPTORES = 16;
    CanalSockets canal(256);
    std::mutex m;
    std::unordered_map<int, int> numero_de_fd;  // el fd vivo en el canal → su número de envío
    std::vector<int> veces(N, 0);
    std::vector<std::vector<int>> vistos(RECEPTORES);
    std::atomic<int> recibidas{0};
    std::vector<std::thread> receptores;
    for (int r = 0; r < RECEPTORES; ++r)
        receptores.emplace_back([&, r] {
            std::mt19937 gen(static_cast<unsigned>(r));
            while (auto c = canal.recibir()) {
                int n;
                {
                    std::lock_guard<std::mutex> g(m);
                    n = numero_de_fd.at(c->fd());
                    numero_de_fd.erase(c->fd());
                    ++veces[static_cast<std::size_t>(n)];
                }
                vistos[static_cast<std::size_t>(r)].push_back(n);
                c->cerrar();
                // A veces el trabajo tarda: otros receptores se duermen y hay que despertarlos.
                if (gen() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(gen() % 300));
                ++recibidas;
            }
        });
    std::mt19937 gen(7);
    for (int i = 0; i < N; ++i) {
        SocketTcp s = descriptor();
        ASSERT_TRUE(s.valido());
        {
            std::lock_guard<std::mutex> g(m);
            numero_de_fd[s.fd()] = i;
        }
        ASSERT_TRUE(canal.enviar(std::move(s)));
        // Ráfagas y pausas, también más largas que la espera activa.
        if (gen() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(gen() % 400));
    }
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (recibidas < N && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(recibidas, N) << "quedaron conexiones varadas en el canal";
    canal.cerrar();
    for (auto& t : receptores) t.join();
    for (int i = 0; i < N; ++i) EXPECT_EQ(veces[static_cast<std::size_t>(i)], 1) << i;
    for (const auto& v : vistos)
        for (std::size_t k = 1; k < v.size(); ++k) EXPECT_LT(v[k - 1], v[k]);
}

TEST(CanalSockets, ElTopeFrenaAlEmisorYCerrarLoSuelta) {
    CanalSockets canal(4);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(canal.enviar(descriptor()));
    EXPECT_EQ(canal.pendientes(), 4u);
    std::atomic<bool> enviado{false};
    std::thread emisor([&] {
        EXPECT_TRUE(canal.enviar(descriptor()));
        enviado = true;
        // El canal vuelve a estar lleno: este envío espera hasta el cierre y falla.
        EXPECT_FALSE(canal.enviar(descriptor()));
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(enviado);
    ASSERT_TRUE(canal.recibir());
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (!enviado && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(enviado);
    std::this_thread::sleep_for(100ms);
    canal.cerrar();
    emisor.join();
    // Cerrado: lo pendiente aún se entrega, luego nada.
    int quedan = 0;
    while (canal.recibir()) ++quedan;
    EXPECT_EQ(quedan, 4);
    EXPECT_FALSE(canal.intentar_recibir());
    EXPECT_FALSE(canal.enviar(descriptor()));
}

TEST(CanalSockets, CerrarDespiertaATodosLosReceptores) {
    CanalSockets canal(256);
    std::vector<std::thread> receptores;
    std::atomic<int> terminados{0};
    for (int i = 0; i < 16; ++i)
        receptores.emplace_back([&] {
            EXPECT_FALSE(canal.recibir());
            ++terminados;
        });
    std::this_thread::sleep_for(100ms);
    canal.cerrar();
    for (auto& t : receptores) t.join();
    EXPECT_EQ(terminados, 16);
}
