// Coste de render del motor por segundo de audio (48 kHz estéreo), medido sin
// hilo: bloques de 4.096 muestras de una locución larga por la cadena, con el
// anillo vaciado en el mismo hilo como lo haría el dispositivo.
#include <benchmark/benchmark.h>

#include <vector>

#include "motor/motor_audio_realtime/motor.h"

using namespace ridazer::motor;
using ridazer::mensajes::ComandoMotor;

namespace {

struct MotorDeBanco {
    std::optional<ConsumidorAnillo> consumidor;
    std::unique_ptr<MotorAudio> motor;
    std::vector<float> destino = std::vector<float>(4096);

    MotorDeBanco() {
        ContextoMotor ctx;
        auto [p, k] = crear_anillo_lockfree(65536);
        ctx.anillo_principal.emplace(std::move(p));
        consumidor.emplace(std::move(k));
        ctx.tasa_dispositivo = 48000;
        motor = std::make_unique<MotorAudio>(std::move(ctx), std::make_shared<EstadoMotorAudio>());
        motor->arrancar_precarga();
    }
    void recargar() {
        // 60 s de locución; se vuelve a cargar antes de que se agote.
        motor->aplicar(ComandoMotor::ReproducirLocucion{std::vector<float>(48000 * 2 * 60, 0.25f)});
    }
};

}  // namespace

static void BM_RenderUnSegundo(benchmark::State& estado) {
    MotorDeBanco b;
    b.recargar();
    std::size_t segundos = 0;
    for (auto _ : estado) {
        std::size_t hechas = 0;
        while (hechas < 96000) {
            hechas += b.motor->renderizar_bloque(4096);
            b.consumidor->extraer(b.destino);
        }
        if (++segundos % 50 == 0) {
            estado.PauseTiming();
            b.recargar();
            estado.ResumeTiming();
        }
    }
    // Fracción de un núcleo que cuesta sostener el audio en tiempo real.
    estado.counters["nucleo_por_segundo_audio"] =
        benchmark::Counter(static_cast<double>(estado.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderUnSegundo)->Unit(benchmark::kMicrosecond);

// Una pasada completa del bucle en reposo (sin nada que sonar): lo que cuesta
// cada despertar del motor ocioso.
static void BM_PasadaEnReposo(benchmark::State& estado) {
    MotorDeBanco b;
    for (auto _ : estado) benchmark::DoNotOptimize(b.motor->pasada());
}
BENCHMARK(BM_PasadaEnReposo);
