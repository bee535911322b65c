// El hilo de la ventana no espera a la biblioteca: con el cerrojo de la base
// tomado por otro hilo (una importación del cancionero, un reescaneo), los
// anuncios y el acorde que pide la página vuelven enseguida; la configuración
// de la megafonía se arma en su propio hilo y el acorde se rasguea fuera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/carpeta_temporal.h"
#include "apoyo/gestor_prueba.h"
#include "apoyo/sanitizadores.h"
#include "banco_ejecutor.h"
#include "biblioteca/consultas_ajustes.h"
#include "locucion/configuracion_megafonia.h"
#include "nucleo/enlaces_megafonia.h"
#include "nucleo/enlaces_musica.h"
#include "nucleo/manejar_ipc.h"

namespace ridazer::nucleo {
namespace {

namespace fs = std::filesystem;
using Bytes = comun::Resultado<std::string>;
using Reloj = std::chrono::steady_clock;
using mensajes::ComandoCola;

// La megafonía crea sus carpetas bajo ".": la prueba la fija con DirectorioTrabajo.
using pruebas::DirectorioTrabajo;

// Lo que anotan los motores de voz falsos desde los hilos de la megafonía.
struct Anotaciones {
    std::mutex m;
    std::vector<std::string> carpetas;
    std::vector<std::string> claves;
    void carpeta(const fs::path& c) {
        std::lock_guard<std::mutex> g(m);
        carpetas.push_back(c.string());
    }
    void clave(const std::string& c) {
        std::lock_guard<std::mutex> g(m);
        claves.push_back(c);
    }
};

std::chrono::microseconds medir(const std::function<void()>& f) {
    const auto t0 = Reloj::now();
    f();
    return std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now() - t0);
}

TEST(VentanaSinEspera, AnunciosYAcordeVuelvenConLaBaseBloqueada) {
    pruebas::CarpetaTemporal tmp;
    DirectorioTrabajo cwd(tmp.ruta());
    auto gestor = pruebas::gestor_en_carpeta(tmp / "biblioteca");
    ASSERT_TRUE(gestor.ok()) << gestor.error();
    std::shared_ptr<biblioteca::BaseDatosCompartida> base = gestor.valor()->bloquear()->base_datos;
    ASSERT_TRUE(biblioteca::guardar_configuracion(*base->bloquear(), locucion::AJUSTE_CLAVE_OPENAI, "clave-k").ok());

    // El rasgueo se queda parado hasta que la prueba lo suelta: si corriera en
    // el hilo de la interfaz, el vaciado no volvería antes.
    std::promise<void> soltar_rasgueo;
    std::shared_future<void> rasgueo_suelto = soltar_rasgueo.get_future().share();
    std::mutex m_voces;
    std::vector<std::size_t> voces_rasgueadas;
    pruebas::ejecutor::BancoEjecutor b;
    b.ctx.rasgueos = crear_trabajador_rasgueos();

    // Los motores de voz: el local falla (queda la alerta) y el de la nube
    // anota la clave que le llegó.
    Anotaciones notas;
    locucion::MotoresLocucion motores;
    motores.carpeta_alertas = tmp / "sin_alertas";
    motores.local = [&notas](std::string_view, std::string_view, const fs::path& carpeta) -> Bytes {
        notas.carpeta(carpeta);
        return comun::Fallo("sin voz en la prueba");
    };
    motores.openai = [&notas](std::string_view, std::string_view, const std::string& clave) -> Bytes {
        notas.clave(clave);
        return comun::Fallo("sin red en la prueba");
    };
    const EnlacesMegafonia megafonia = crear_enlaces_megafonia(b.nervio, nullptr, 48000, base, motores);

    ContextoIpc ipc;
    ipc.cola_comandos = b.nervio.cola_comandos;
    ipc.frecuencia_dispositivo_hz = 48000;
    ipc.acciones = crear_trabajador_acciones_ipc();
    enlazar_megafonia_ipc(ipc.servicios, megafonia);
    enlazar_acordes_ipc(ipc.servicios);

    b.ctx.servicios.rasguear_acorde = [&, rasgueo_suelto](const std::vector<double>& f, double, float, std::uint32_t,
                                                          std::uint8_t, std::uint8_t) {
        rasgueo_suelto.wait_for(std::chrono::seconds(20));
        std::lock_guard<std::mutex> g(m_voces);
        voces_rasgueadas.push_back(f.size());
        return std::vector<float>{0.1f, 0.2f};
    };

    // Otro hilo toma el cerrojo de la base y no lo suelta hasta que la prueba acaba de medir.
    std::promise<void> tomado, soltar;
    std::thread duenno([&base, &tomado, fut = soltar.get_future()]() mutable {
        auto bd = base->bloquear();
        tomado.set_value();
        fut.wait_for(std::chrono::seconds(20));
    });
    tomado.get_future().wait();

    std::string acorde = R"({"accion":"sonar_acorde_karplus","frecuencias":[)";
    for (int i = 0; i < 1000; ++i) acorde += (i ? "," : "") + std::to_string(82.41 + i);
    acorde += "]}";
    const std::vector<std::string> mensajes_pagina = {
        R"({"accion":"sintetizar_anuncio","texto":"Mesa lista","alerta":"ninguno"})",
        R"({"accion":"disparar_anuncio_rapido","id":"bienvenida"})",
        acorde,
    };
    constexpr int REPETICIONES = 3;
    for (const auto& mensaje : mensajes_pagina) {
        auto minimo = std::chrono::microseconds::max();
        for (int i = 0; i < REPETICIONES; ++i) {
            const auto t = medir([&] { manejar_ipc(ipc, mensaje); });
            // Con el cerrojo tomado hasta el final, esperarlo sería no volver.
            EXPECT_LT(t, std::chrono::milliseconds(500)) << mensaje.substr(0, 60);
            minimo = std::min(minimo, t);
        }
        // La cifra fina sólo sin sanitizadores; la más rápida de tres, que una
        // expulsión del planificador no cuenta.
        if (!pruebas::CON_SANITIZADORES) {
            EXPECT_LT(minimo, std::chrono::milliseconds(5)) << mensaje.substr(0, 60);
        }
    }
    // Un anuncio por la nube, con la clave del almacén de ajustes.
    EXPECT_LT(medir([&] { lanzar_anuncio(megafonia, "Aviso", "voz", 3, "ninguno", 48000); }),
              std::chrono::milliseconds(500));

    // El ejecutor pasa los acordes a su trabajador y vuelve con el rasgueo parado.
    std::size_t ordenes = 0;
    EXPECT_LT(medir([&] { ordenes = vaciar_cola(b.ctx); }), std::chrono::milliseconds(500));
    EXPECT_EQ(ordenes, static_cast<std::size_t>(REPETICIONES));

    soltar_rasgueo.set_value();
    soltar.set_value();
    duenno.join();

    // Ya sin cerrojo: llegan los tres acordes (doce cuerdas cada uno, en
    // estéreo) y los siete anuncios (sólo la alerta: la voz falla; los tres con
    // "ninguno" no dejan sonido).
    constexpr std::size_t ACORDES = REPETICIONES, ANUNCIOS_CON_SONIDO = REPETICIONES;
    std::size_t acordes = 0, anuncios = 0;
    const auto limite = Reloj::now() + std::chrono::seconds(30);
    while ((acordes < ACORDES || anuncios < ANUNCIOS_CON_SONIDO) && Reloj::now() < limite) {
        auto c = mensajes::sacar_comando(*b.nervio.cola_comandos);
        if (!c) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        auto* e = c->como<ComandoCola::EmitirLocucion>();
        ASSERT_NE(e, nullptr);
        if (e->muestras.size() == 4u) {
            ++acordes;
        } else {
            EXPECT_GT(e->muestras.size(), 4u);
            ++anuncios;
        }
    }
    EXPECT_EQ(acordes, ACORDES);
    EXPECT_EQ(anuncios, ANUNCIOS_CON_SONIDO);
    b.ctx.rasgueos->esperar_vacio();
    {
        std::lock_guard<std::mutex> g(m_voces);
        EXPECT_EQ(voces_rasgueadas, std::vector<std::size_t>(ACORDES, 12u));
    }
    // La configuración armada en el hilo de la megafonía: la carpeta de voces
    // bajo "." (ya creada) y la clave leída del almacén.
    const auto fin_anuncios = Reloj::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(notas.m);
            if (notas.carpetas.size() >= 2u * REPETICIONES + 1u && !notas.claves.empty()) break;
        }
        if (Reloj::now() > fin_anuncios) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> g(notas.m);
    EXPECT_EQ(notas.carpetas.size(), 2u * REPETICIONES + 1u);
    for (const auto& c : notas.carpetas) EXPECT_EQ(fs::path(c), fs::path(".") / "voces_locales");
    EXPECT_EQ(notas.claves, std::vector<std::string>{"clave-k"});
    EXPECT_TRUE(fs::is_directory(tmp / "voces_locales"));
    EXPECT_TRUE(fs::is_directory(tmp / "cache_anuncios"));
}

}  // namespace
}  // namespace ridazer::nucleo
