// Capa de dispositivos: el respaldo silencioso, RtAudio sin servidor y RtAudio
// sobre el servidor privado de las pruebas.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "apoyo/carpeta_temporal.h"
#include "apoyo/cpu_hilo.h"
#include "motor/salida_servidor_prueba.h"
#include "plataforma/capa_dispositivos_audio.h"
#include "plataforma/silicio.h"

using namespace ridazer;
using namespace ridazer::plataforma;
using namespace std::chrono_literals;

TEST(DispositivoRespaldo, ConsumeATiempoRealYPausaDeVerdad) {
    auto capa = crear_capa_respaldo();
    auto d = capa->salida_defecto();
    ASSERT_TRUE(d);
    EXPECT_EQ(capa->nombre(*d).valor_o(""), "Dispositivo Virtual de Respaldo");
    EXPECT_FALSE(capa->entrada_defecto());
    EXPECT_FALSE(capa->config_entrada_defecto(*d).ok());
    ASSERT_TRUE(capa->config_salida_defecto(*d).ok());
    EXPECT_EQ(capa->config_salida_defecto(*d)->tasa, 44100u);

    std::atomic<std::uint64_t> muestras{0};
    std::atomic<bool> dentro{false};
    auto f = capa->construir_salida(*d, {2, 48000}, [&](std::span<float> b) {
        dentro = true;
        for (float x : b) EXPECT_EQ(x, 0.0f);
        muestras += b.size();
        dentro = false;
    }, nullptr);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ((*f)->config().tasa, 48000u);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE((*f)->arrancar().ok());
    std::this_thread::sleep_for(1500ms);
    (*f)->pausar();
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double frames = double(muestras.load()) / 2.0;
    // Nunca más rápido que el reloj (más un bloque de 10 ms); y, aun con la
    // máquina cargada, no mucho más lento.
    EXPECT_LE(frames, segundos * 48000.0 + 480.0);
    EXPECT_GE(frames, 0.5 * 1.5 * 48000.0);
    // Pausado: ninguna llamada en curso ni nuevas.
    EXPECT_FALSE(dentro.load());
    const auto quietas = muestras.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(muestras.load(), quietas);
    ASSERT_TRUE((*f)->arrancar().ok());
    const auto plazo = std::chrono::steady_clock::now() + 10s;
    while (muestras.load() == quietas && std::chrono::steady_clock::now() < plazo) std::this_thread::sleep_for(5ms);
    EXPECT_GT(muestras.load(), quietas);
}

TEST(CapaRtAudio, SinServidorNoHayDispositivos) {
    pruebas::sin_servidor_de_sonido();
    auto capa = crear_capa_rtaudio();
    auto lista = capa->dispositivos_salida();
    ASSERT_TRUE(lista.ok());
    EXPECT_TRUE(lista->empty());
    EXPECT_FALSE(capa->salida_defecto());
    EXPECT_FALSE(capa->entrada_defecto());
    auto f = capa->construir_salida({"TestOut"}, {2, 48000}, [](std::span<float>) {}, nullptr);
    ASSERT_FALSE(f.ok());
    EXPECT_NE(f.error().find("TestOut"), std::string::npos);
}

TEST(CapaRtAudio, ServidorDePruebaPorNombre) {
    if (!pruebas::usar_servidor_prueba()) GTEST_SKIP() << "sin servidor de sonido de pruebas";
    const std::string nombre = "RidazerCapa" + std::to_string(getpid());
    pruebas::SumideroPrivado sumidero(nombre, 48000);
    ASSERT_TRUE(sumidero.ok());
    auto capa = crear_capa_rtaudio();
    auto lista = capa->dispositivos_salida();
    ASSERT_TRUE(lista.ok());
    EXPECT_NE(std::find(lista->begin(), lista->end(), DispositivoAudio{nombre}), lista->end());
    // Los monitores son entradas: no aparecen entre las salidas.
    EXPECT_EQ(std::find(lista->begin(), lista->end(), DispositivoAudio{sumidero.monitor()}), lista->end());
    auto config = capa->config_salida_defecto({nombre});
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->tasa, 48000u);
    EXPECT_EQ(config->canales, 2);
    auto configs = capa->configuraciones_salida({nombre});
    ASSERT_TRUE(configs.ok());
    bool f32_48k = false;
    for (const auto& c : *configs) f32_48k = f32_48k || (c.tasa_min == 48000 && c.formato == FormatoMuestra::F32);
    EXPECT_TRUE(f32_48k);
    auto entrada = capa->entrada_defecto();
    ASSERT_TRUE(entrada);
    EXPECT_TRUE(capa->config_entrada_defecto(*entrada).ok());

    // Lo que se entrega a la salida llega idéntico a su monitor (con otro
    // intento si una máquina muy cargada hace que el servidor se quede sin datos).
    std::string fallos;
    for (int intento = 0; intento < 3; ++intento) {
        pruebas::Grabadora grabadora(sumidero.monitor(), 48000, 6.0);
        ASSERT_TRUE(grabadora.ok()) << grabadora.error;
        const auto senal = pruebas::senal_aleatoria(24000, 7 + intento);
        std::atomic<std::size_t> pos{0};
        bool primera = true;
        auto f = capa->construir_salida({nombre}, {2, 48000}, [&](std::span<float> b) {
            // Como la salida principal, su hilo pasa a tiempo real (si se puede).
            if (std::exchange(primera, false)) prioridad_tiempo_real_hilo();
            std::size_t p = pos.load(), n = std::min(b.size(), senal.size() - p);
            std::copy(senal.begin() + p, senal.begin() + p + n, b.begin());
            std::fill(b.begin() + n, b.end(), 0.0f);
            pos = p + n;
        }, nullptr);
        ASSERT_TRUE(f.ok()) << f.error();
        ASSERT_TRUE((*f)->arrancar().ok());
        const auto plazo = std::chrono::steady_clock::now() + 20s;
        while (pos.load() < senal.size() && std::chrono::steady_clock::now() < plazo)
            std::this_thread::sleep_for(10ms);
        (*f)->pausar();  // vuelve cuando lo entregado ya sonó
        std::this_thread::sleep_for(200ms);
        auto grabado = grabadora.parar();
        if (pruebas::buscar_exacta(senal, grabado)) {
            fallos.clear();
            break;
        }
        fallos += "intento " + std::to_string(intento + 1) + ": " + pruebas::diagnostico_exacta(senal, grabado) + "\n";
    }
    EXPECT_TRUE(fallos.empty()) << fallos;

    auto ausente = capa->construir_salida({nombre + "-ausente"}, {2, 48000}, [](std::span<float>) {}, nullptr);
    EXPECT_FALSE(ausente.ok());
}

// El servidor de sonido cae con una salida en marcha: cada búfer se rechaza
// al instante y RtAudio pediría otro sin esperar.
// El stream informa el error una vez y su hilo (en tiempo real, como el de la
// salida principal) se duerme en lugar de girar en vacío; no vuelve a arrancar
// y se cierra sin colgarse.
TEST(CapaRtAudio, UnaSalidaCortadaInformaUnaVezYSuHiloDuerme) {
    pruebas::CarpetaTemporal carpeta;
    pruebas::ServidorSonidoPropio servidor(carpeta.ruta().string(), "RidazerCaida");
    if (!servidor.ok()) GTEST_SKIP() << "pulseaudio no arranca aquí";
    const std::string nombre = servidor.sumidero;
    auto capa = crear_capa_rtaudio();

    std::atomic<std::uint64_t> llamadas{0};
    std::atomic<pthread_t> hilo{};
    std::mutex m;
    std::vector<std::string> errores;
    bool primera = true;
    auto f = capa->construir_salida(
        {nombre}, {2, 48000},
        [&](std::span<float> b) {
            if (std::exchange(primera, false)) {
                hilo = pthread_self();
                prioridad_tiempo_real_hilo();
            }
            std::fill(b.begin(), b.end(), 0.25f);
            ++llamadas;
        },
        [&](const std::string& e) {
            std::lock_guard<std::mutex> g(m);
            errores.push_back(e);
        });
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE((*f)->arrancar().ok());
    auto esperar = [](auto condicion) {
        const auto plazo = std::chrono::steady_clock::now() + 10s;
        while (!condicion() && std::chrono::steady_clock::now() < plazo) std::this_thread::sleep_for(5ms);
        return condicion();
    };
    ASSERT_TRUE(esperar([&] { return llamadas.load() > 10; }));
    servidor.parar();
    auto un_error = [&] {
        std::lock_guard<std::mutex> g(m);
        return !errores.empty();
    };
    EXPECT_TRUE(esperar(un_error)) << "la caída del servidor no se informó";

    // Medio segundo de reloj: girando, el hilo gastaría casi todo en CPU.
    std::this_thread::sleep_for(50ms);
    const auto cpu0 = pruebas::cpu_de_hilo(hilo.load());
    const auto llamadas0 = llamadas.load();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(pruebas::cpu_de_hilo(hilo.load()) - cpu0, 100ms);
    EXPECT_EQ(llamadas.load(), llamadas0);
    {
        std::lock_guard<std::mutex> g(m);
        ASSERT_EQ(errores.size(), 1u);
        EXPECT_NE(errores[0].find("write error"), std::string::npos) << errores[0];
    }
    EXPECT_FALSE((*f)->arrancar().ok());
    (*f)->pausar();
    f.valor().reset();  // se cierra sin colgarse
    EXPECT_EQ(llamadas.load(), llamadas0);
}
