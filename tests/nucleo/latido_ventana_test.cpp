// El latido contra la página de verdad: la ventana abre la página que sirve el
// propio servidor HTTP y el bucle de la ventana corre el latido; sus empujes
// (cambio de pista y pulso de telemetría) llegan a las funciones de la página.
// Usa el Xvfb de `make test` (RIDAZER_PRUEBA_DISPLAY); sin él, se salta.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "nucleo/latido_pasos.h"
#include "plataforma/ventana_web.h"
#include "remoto/ayudantes_http.h"
#include "remoto/pagina_incrustada.h"

namespace ridazer::nucleo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(LatidoVentanaSerie, LosEmpujesDelLatidoLleganALaPagina) {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    setenv("DISPLAY", pantalla, 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(plataforma::iniciar_pantalla());
    auto servidor = pruebas::arrancar_servidor_prueba();
    ASSERT_NE(servidor, nullptr);
    pruebas::CarpetaTemporal datos;

    plataforma::ConfigVentanaWeb c;
    c.puerto = servidor->estado.puerto;
    c.carpeta_datos = datos.ruta() / "webview_data";
    c.pagina_memoria = std::string(remoto::pagina_incrustada());
    auto creada = plataforma::VentanaWeb::crear(std::move(c));
    ASSERT_TRUE(creada) << creada.error();
    auto ventana = std::move(creada).valor();
    ASSERT_TRUE(plataforma::atender_eventos_hasta([&] { return ventana->pagina_cargada(); }, 90s));
    // Anota lo que recibe la página sin cambiar lo que hace.
    ventana->evaluar_guion(
        "window.__pistasRecibidas = []; window.__pulsosRecibidos = 0; window.__enLatido = false;"
        "(function () { const s = window.sincronizarPistaActivaDesdeBackend;"
        "  window.sincronizarPistaActivaDesdeBackend = function (id) {"
        "    if (window.__enLatido) window.__pistasRecibidas.push(id); return s(id); };"
        "  const p = window.__pulsoTelemetriaNativa60Fps;"
        "  window.__pulsoTelemetriaNativa60Fps = function () { window.__pulsosRecibidos++; return p.apply(this, arguments); };"
        "})();");

    motor::EstadoMotorAudio motor;
    motor.reproduciendo = true;
    motor.pico_l = 0.4f;
    motor.pico_r = 0.3f;
    motor.tiempo = 42.0f;
    motor.duracion = 180.0f;
    motor.instantanea.fill(0.2f);
    std::atomic<std::uint32_t> silencio{0}, rescates{0};
    std::atomic<bool> rescate_hecho{false}, pureza{true}, con_perdida{false};
    EstadoLatido estado;
    auto telemetria = servidor->estado.telemetria;

    const std::int64_t secuencia[] = {5, 9, 5};
    int pasadas = 0;
    std::string resultado;
    ventana->correr_bucle([&](const plataforma::EventoVentana& e, plataforma::ControlVentana& control) {
        if (std::holds_alternative<plataforma::EventoVentana::CierrePedido>(e.tipo)) control.salir = true;
        if (!std::holds_alternative<plataforma::EventoVentana::AntesDeEsperar>(e.tipo)) return;
        const auto inicio = std::chrono::steady_clock::now();
        motor.pista_id = secuencia[std::min(pasadas / 20, 2)];
        // La posición cambia en cada pasada (un pulso igual al anterior no sale); la última deja 42.
        motor.tiempo = pasadas % 2 == 0 ? 42.5f : 42.0f;
        EntradaLatido in(motor, telemetria.get(), {silencio, rescates, rescate_hecho, pureza, con_perdida});
        in.ticks_gobernador = static_cast<std::uint64_t>(pasadas);
        // Sólo cuenta lo que llega por los empujes del latido: el sondeo propio
        // de la página puede traer una pista vieja entre dos empujes.
        in.notificar = [&](std::string_view g) {
            ventana->evaluar_guion("window.__enLatido = true; try {" + std::string(g) +
                                   "} finally { window.__enLatido = false; }");
        };
        latido(estado, in);
        if (++pasadas == 90) {
            ventana->evaluar_guion_con_resultado(
                "JSON.stringify([window.__pistasRecibidas, window.__pulsosRecibidos, tiempoActualSeg])",
                [&](comun::Resultado<std::string> r) {
                    resultado = r ? r.valor() : "error: " + r.error();
                    ventana->pedir_cierre();
                });
        }
        control.despertar = inicio + 16ms;
    });
    ASSERT_FALSE(resultado.empty()) << "el bucle terminó sin leer la página";
    auto j = nlohmann::json::parse(resultado);
    std::vector<int> cambios;
    for (const auto& id : j[0]) cambios.push_back(id.get<int>());
    EXPECT_EQ(cambios, (std::vector<int>{5, 9, 5})) << j[0];
    EXPECT_GE(j[1].get<int>(), 80);  // un pulso por latido al nivel 0 (cada uno distinto)
    EXPECT_EQ(j[2], 42);
    // La telemetría que sirve la ruta refleja el mismo latido.
    EXPECT_EQ(telemetria->pista_id.load(), 5);
    EXPECT_TRUE(telemetria->reproduciendo.load());
}

}  // namespace
}  // namespace ridazer::nucleo
