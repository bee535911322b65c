// Las órdenes de CD del ejecutor: corren en orden en el hilo "ridazer-lector-cd",
// el estado leído llega a la página por el buzón que vacía cada pasada, y una
// unidad lenta no detiene las pasadas.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/sanitizadores.h"
#include "banco_ejecutor.h"
#include "comun/hilos.h"
#include "nucleo/ejecutor_ui.h"
#include "nucleo/enlaces_lector_cd.h"
#include "plataforma/unidades_opticas_falsas.h"

namespace ridazer::nucleo {
namespace {

using mensajes::ComandoCola;
using plataforma::UnidadFalsa;
using plataforma::UnidadesOpticasFalsas;
using pruebas::ejecutor::BancoEjecutor;
using namespace std::chrono_literals;
using C = ComandoCola;

constexpr std::string_view PREFIJO_EMPUJE = "window.recibirEstadoLectorCd && window.recibirEstadoLectorCd(";

// Los estados del lector que recibió la página (el latido también le habla).
std::vector<std::string> empujes_cd(const BancoEjecutor& b) {
    std::vector<std::string> r;
    for (const auto& g : b.ventana->guiones)
        if (g.rfind(PREFIJO_EMPUJE, 0) == 0) r.push_back(g);
    return r;
}

// Pasadas del ejecutor (cada una con su tick) hasta que la página recibe un estado o vence el plazo.
bool pasar_hasta_empuje(BancoEjecutor& b, std::chrono::seconds plazo = 30s) {
    auto ahora = std::chrono::steady_clock::now();
    const auto limite = ahora + plazo;
    while (empujes_cd(b).empty() && std::chrono::steady_clock::now() < limite) {
        ahora += PERIODO_EJECUTOR;
        ControlBucle control;
        manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control, ahora);
        std::this_thread::sleep_for(2ms);
    }
    return !empujes_cd(b).empty();
}

TEST(LectorCdUi, LasOrdenesCorrenEnOrdenEnSuHilo) {
    BancoEjecutor b;
    std::mutex m;
    std::vector<std::string> hechos;
    auto anotar = [&](std::string s) {
        std::lock_guard<std::mutex> g(m);
        hechos.push_back(s + "@" + comun::nombre_hilo_actual());
    };
    b.ctx.servicios.expulsar_bandeja_cd = [&](char l) { anotar(std::string("expulsar ") + l); };
    ejecutar_comando(b.ctx, C::ComandoCd{0});  // sin unidades: la D
    b.ctx.servicios.detectar_unidades_cd = [] { return std::vector<char>{'F', 'G'}; };
    ejecutar_comando(b.ctx, C::ComandoCd{0});  // la primera
    ejecutar_comando(b.ctx, C::ComandoCd{1});  // sin lector: nada
    ejecutar_comando(b.ctx, C::ComandoCd{7});  // otra operación: nada
    b.ctx.servicios.estado_lector_cd_json = [&] {
        anotar("leer");
        return std::optional<std::string>(R"({"mensaje":"</script>"})");
    };
    ejecutar_comando(b.ctx, C::ComandoCd{1});
    b.ctx.servicios.estado_lector_cd_json = [] { return std::optional<std::string>(); };
    ejecutar_comando(b.ctx, C::ComandoCd{1});  // no se pudo serializar: nada
    // Nada llega a la página dentro de la orden: llega en una pasada posterior.
    EXPECT_TRUE(b.ventana->guiones.empty());
    ASSERT_TRUE(pasar_hasta_empuje(b));
    std::this_thread::sleep_for(50ms);
    entregar_estado_cd(b.ctx);
    EXPECT_EQ(empujes_cd(b),
              (std::vector<std::string>{std::string(PREFIJO_EMPUJE) + R"({"mensaje":"\u003c/script>"});)"}));
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(hechos, (std::vector<std::string>{"expulsar D@ridazer-lector-cd", "expulsar F@ridazer-lector-cd",
                                                "leer@ridazer-lector-cd"}));
}

TEST(LectorCdUi, LaUnidadDeVerdadPorLosEnlaces) {
    BancoEjecutor b;
    auto unidades = std::make_shared<UnidadesOpticasFalsas>(
        std::vector<UnidadFalsa>{UnidadFalsa{'E', std::nullopt, {}, false}, UnidadFalsa{'F', std::nullopt}});
    enlazar_lector_cd(b.ctx.servicios, unidades);
    // El error de la expulsión se descarta; la lectura que sigue se hace igual.
    b.nervio.cola_comandos->empujar(C::ComandoCd{0});
    b.nervio.cola_comandos->empujar(C::ComandoCd{1});
    ASSERT_TRUE(pasar_hasta_empuje(b));
    EXPECT_EQ(unidades->expulsiones(), (std::vector<char>{'E'}));
    const std::string g = empujes_cd(b).front();
    EXPECT_NE(g.find(R"("unidades_detectadas":["E","F"],"unidad_activa":"E")"), std::string::npos) << g;
    EXPECT_NE(g.find(R"("mensaje":"Unidad E: lista con CD-DA reconocido"});)"), std::string::npos) << g;
}

// Lo que una pasada gastó: tiempo de reloj, de procesador del hilo y esperas voluntarias.
struct Gasto {
    std::chrono::nanoseconds reloj{}, cpu{};
    long esperas = 0;
};
struct Medidor {
    std::chrono::steady_clock::time_point r0 = std::chrono::steady_clock::now();
    timespec c0{};
    rusage u0{};
    Medidor() {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        getrusage(RUSAGE_THREAD, &u0);
    }
    Gasto fin() const {
        Gasto g;
        g.reloj = std::chrono::steady_clock::now() - r0;
        timespec c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        g.cpu = std::chrono::seconds(c1.tv_sec - c0.tv_sec) + std::chrono::nanoseconds(c1.tv_nsec - c0.tv_nsec);
        rusage u1{};
        getrusage(RUSAGE_THREAD, &u1);
        g.esperas = u1.ru_nvcsw - u0.ru_nvcsw;
        return g;
    }
};

// Corre sola: mide tiempos de pasada.
TEST(LectorCdEnHilo, UnaUnidadQueTardaDosSegundosNoDetieneLasPasadas) {
    BancoEjecutor b;
    auto unidades =
        std::make_shared<UnidadesOpticasFalsas>(std::vector<UnidadFalsa>{UnidadFalsa{'D', std::nullopt, 2000ms}});
    enlazar_lector_cd(b.ctx.servicios, unidades);
    b.nervio.cola_comandos->empujar(C::ComandoCd{1});

    const auto inicio = std::chrono::steady_clock::now();
    auto ahora = inicio;
    std::size_t pasadas = 0;
    std::chrono::nanoseconds peor{};
    while (empujes_cd(b).empty() && std::chrono::steady_clock::now() - inicio < 30s) {
        ahora += PERIODO_EJECUTOR;
        ControlBucle control;
        Medidor medidor;
        manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control, ahora);
        const Gasto g = medidor.fin();
        ++pasadas;
        peor = std::max(peor, g.reloj);
        // Bajo 1 ms. Una pasada que el planificador interrumpió puede pasar de 1 ms de
        // reloj, pero entonces ni esperó (ninguna espera voluntaria) ni trabajó 1 ms.
        // La primera pasada arranca el hilo del lector y le entrega la orden: crear el
        // hilo (su pila) y el cerrojo del canal, que el hilo recién nacido ya toma,
        // pueden hacerla esperar un instante (con la máquina cargada, 1,1 ms con una
        // espera). Con los sanitizadores, además, su asignador toma cerrojos propios.
        // Allí sólo cuenta el tope de abajo.
        if (g.reloj >= 1ms && pasadas > 1 && !pruebas::CON_SANITIZADORES) {
            EXPECT_EQ(g.esperas, 0) << "la pasada " << pasadas << " esperó: " << g.reloj.count() << " ns";
            EXPECT_LT(g.cpu, 1ms) << "pasada " << pasadas;
        }
        EXPECT_LT(g.reloj, 500ms) << "la pasada " << pasadas << " esperó a la unidad";
        std::this_thread::sleep_for(PERIODO_EJECUTOR);
    }
    const auto total = std::chrono::steady_clock::now() - inicio;
    ASSERT_EQ(empujes_cd(b).size(), 1u);
    EXPECT_GE(total, 2s);
    EXPECT_GT(pasadas, 50u);
    EXPECT_EQ(unidades->lecturas(), 1u);
    const std::string g = empujes_cd(b).front();
    EXPECT_NE(g.find(R"("unidad_activa":"D")"), std::string::npos) << g;
    EXPECT_NE(g.find(R"j("disco_titulo":"Antología Master Tango en Pasta & Oro (Red Book CD-DA)")j"), std::string::npos);
    std::printf("pasadas: %zu, la peor: %.3f ms\n", pasadas, std::chrono::duration<double, std::milli>(peor).count());
}

}  // namespace
}  // namespace ridazer::nucleo
