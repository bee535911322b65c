// Megafonía: el carillón a 96 kHz, y un anuncio pedido por la página (IPC
// "sintetizar_anuncio", espeak-ng, 12 palabras, con carillón) hasta su primera
// muestra en el anillo de salida del motor: despacho, cola de trabajos, síntesis,
// decodificación, alerta, cola de órdenes y un bloque de render.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../tests/apoyo/carpeta_temporal.h"
#include "locucion/alertas.h"
#include "motor/motor_audio_realtime/motor.h"
#include "nucleo/enlaces_megafonia.h"
#include "nucleo/manejar_ipc.h"

using namespace ridazer;

static void BM_GenerarChime96k(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(locucion::generar_chime(96000));
}
BENCHMARK(BM_GenerarChime96k)->Unit(benchmark::kMillisecond);

static void BM_AnuncioIpcHastaElAnillo(benchmark::State& estado) {
    // Una carpeta de trabajo propia: "voces_locales" se crea en ella (sin Piper).
    const pruebas::CarpetaTemporal carpeta;
    const auto anterior = std::filesystem::current_path();
    std::filesystem::current_path(carpeta.ruta());

    remoto::NervioSistema nervio = remoto::crear_nervio_sistema();
    nucleo::ContextoIpc ipc;
    ipc.cola_comandos = nervio.cola_comandos;
    ipc.frecuencia_dispositivo_hz = 48000;
    {
        const auto enlaces = nucleo::crear_enlaces_megafonia(nervio, nullptr, 48000, nullptr);
        nucleo::enlazar_megafonia_ipc(ipc.servicios, enlaces);
    }
    motor::ContextoMotor ctx;
    auto [p, k] = motor::crear_anillo_lockfree(65536);
    ctx.anillo_principal.emplace(std::move(p));
    motor::ConsumidorAnillo consumidor(std::move(k));
    ctx.tasa_dispositivo = 48000;
    motor::MotorAudio m(std::move(ctx), std::make_shared<motor::EstadoMotorAudio>());
    m.arrancar_precarga();
    std::vector<float> bloque(4096);
    const std::string mensaje =
        R"({"accion":"sintetizar_anuncio","texto":"Estimados comensales, la cocina tomará los últimos pedidos en quince minutos."})";

    for (auto _ : estado) {
        nucleo::manejar_ipc(ipc, mensaje);
        std::optional<mensajes::ComandoCola> orden;
        while (!(orden = ipc.cola_comandos->sacar())) std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto* emitir = orden->como<mensajes::ComandoCola::EmitirLocucion>();
        if (emitir == nullptr) {
            estado.SkipWithError("no llegó la locución");
            break;
        }
        m.aplicar(mensajes::ComandoMotor::ReproducirLocucion{std::move(emitir->muestras)});
        bool sono = false;
        while (!sono) {
            m.renderizar_bloque(4096);
            const std::size_t n = consumidor.extraer(bloque);
            for (std::size_t i = 0; i < n && !sono; ++i) sono = bloque[i] != 0.0f;
        }
        estado.PauseTiming();
        m.aplicar(mensajes::ComandoMotor::DetenerLocucion{});
        for (int i = 0; i < 64; ++i) {  // vacía el anillo y la rampa de subida
            m.renderizar_bloque(4096);
            consumidor.extraer(bloque);
        }
        estado.ResumeTiming();
    }
    std::filesystem::current_path(anterior);
}
BENCHMARK(BM_AnuncioIpcHastaElAnillo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
