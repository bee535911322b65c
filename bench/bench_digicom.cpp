// DIGICOM sobre una pista de 10 minutos a 96 kHz estéreo: el tiempo desde que el
// ejecutor recibe "procesar_digicom_audio" hasta el guion del resultado para la
// página, y el peor bloque del hilo del motor mientras la operación recorre la
// pista en RAM (el trabajador de precarga y el decodificador de verdad, el anillo
// vaciado al ritmo del dispositivo). Objetivo: ningún bloque más largo que el
// periodo del bloque mínimo del motor (1.024 muestras a 96 kHz, 10,7 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../tests/lib/ffmpeg_generador.h"
#include "motor/motor_audio_realtime/motor.h"
#include "motor/precarga_worker.h"
#include "nucleo/ejecutor_ui.h"
#include "nucleo/ventana_ui.h"
#include "remoto/nervio_sistema.h"


using namespace ridazer::motor;
using C = ridazer::mensajes::ComandoMotor;
using namespace std::chrono_literals;

namespace {

// Device sample rate given to the engine, used to work out how many samples are due and to turn
// BLOQUE_MINIMO into milliseconds for the block-period counter.
constexpr std::uint32_t TASA = 96000;

// Returns false when ffmpeg is unavailable, and the benchmark then skips. Otherwise it writes 600
// s of a 440 Hz sine at 96 kHz in stereo FLAC, with compression level 0.
bool generar_flac(const std::string& ruta) {
    if (!ridazer::pruebas_ffmpeg::hay_ffmpeg()) return false;
    return ridazer::pruebas_ffmpeg::ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000:duration=600",
                                                    "-ac", "2", "-c:a", "flac", "-compression_level", "0", ruta});
}

// Resolver that answers no row and no active tracks, so preloading has no library to consult.
class SinBiblioteca : public ResolutorPistas {
public:
    std::optional<FilaPistaCue> fila_pista(std::int64_t) override { return std::nullopt; }
    std::vector<PistaSaltable> pistas_activas() override { return {}; }
};

// La ventana: anota cuándo llega el primer guion.
class VentanaReloj : public ridazer::nucleo::VentanaUi {
public:
    std::uint64_t id() const override { return 1; }
    // Only the first script's arrival time is kept; later scripts leave it unchanged.
    void evaluar_guion(std::string_view) override {
        if (!llegada) llegada = std::chrono::steady_clock::now();
    }
    void ajustar_vista(std::uint32_t, std::uint32_t) override {}
    void modo_miniatura(bool) override {}
    std::optional<std::chrono::steady_clock::time_point> llegada;
};

}  // namespace

static void BM_DigicomPista10Min96k(benchmark::State& estado) {
    // The process id in the folder name keeps simultaneous runs apart; the folder is removed after
    // the loop.
    const auto dir = std::filesystem::temp_directory_path() / ("ridazer_banco_digicom_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ruta = (dir / "diez_minutos.flac").string();
    if (!generar_flac(ruta)) {
        estado.SkipWithError("sin la orden ffmpeg");
        return;
    }
    for (auto _ : estado) {
        // One index shared by the preload context and the engine context.
        auto indice = std::make_shared<std::atomic<std::uint64_t>>(0);
        ContextoPrecarga pc;
        pc.resolutor = std::make_shared<SinBiblioteca>();
        pc.indice_pista = indice;
        // The producer goes to the engine; the consumer stays here and is drained by the pass
        // lambda, acting as the device.
        auto [prod, cons] = crear_anillo_lockfree(65536);
        ContextoMotor ctx;
        ctx.anillo_principal.emplace(std::move(prod));
        ctx.tasa_dispositivo = TASA;
        ctx.indice_pista = indice;
        ctx.lanzar_precarga = lanzador_precarga(pc);
        auto comandos = ridazer::mensajes::crear_canal_motor();
        ctx.comandos = comandos;
        auto estado_motor = std::make_shared<EstadoMotorAudio>();
        MotorAudio motor(std::move(ctx), estado_motor);
        // Preloading is started before any command is sent.
        motor.arrancar_precarga();

        auto ui = ridazer::nucleo::crear_contexto_bucle_ui(ridazer::remoto::crear_nervio_sistema(), comandos, estado_motor);
        auto ventana = std::make_shared<VentanaReloj>();
        ui.ventana = ventana;

        // Caps each extraction from the ring at 8192 floats.
        std::vector<float> dispositivo(8192);
        const auto inicio = std::chrono::steady_clock::now();
        std::uint64_t sonadas = 0;
        double peor_ms = 0.0;
        // Una pasada del motor y el dispositivo que consume en tiempo real.
        auto pasada = [&](bool medir) {
            const auto t0 = std::chrono::steady_clock::now();
            motor.pasada();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (medir) peor_ms = std::max(peor_ms, ms);
            const double transcurrido = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            // Floats owed to the device are elapsed seconds × 2 channels × TASA. For example,
            // after 0.5 s that is 96000 floats.
            const auto debidas = static_cast<std::uint64_t>(transcurrido * 2.0 * TASA);
            while (sonadas < debidas) {
                const std::size_t quiero = std::min<std::uint64_t>(dispositivo.size(), debidas - sonadas);
                const std::size_t n = cons.extraer(std::span<float>(dispositivo.data(), quiero));
                // The count advances by what was requested even when the ring returned fewer, so
                // an underrun counts as played silence and the device clock keeps real time.
                // Breaking on an empty ring stops the loop from spinning.
                sonadas += quiero;
                if (n == 0) break;
            }
            // The 1 ms sleep paces passes roughly like device callbacks.
            std::this_thread::sleep_for(1ms);
        };

        comandos->enviar(C::CargarDeckA{ruta, 0, 1});
        // Waits up to 60 s for a positive duration, then spends 8 more seconds of unmeasured
        // passes so the background decoder finishes.
        const auto limite = std::chrono::steady_clock::now() + 60s;
        while (!(estado_motor->duracion.load() > 0.0f) && std::chrono::steady_clock::now() < limite) pasada(false);
        // Que el decodificador de fondo termine los 10 minutos.
        for (auto fin = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < fin;) pasada(false);
        // If the duration is still not positive, the iteration is abandoned.
        if (!(estado_motor->duracion.load() > 0.0f)) {
            estado.SkipWithError("la pista no cargó");
            break;
        }

        const auto orden = std::chrono::steady_clock::now();
        ridazer::nucleo::ejecutar_comando(
            ui, ridazer::mensajes::ComandoCola::ProcesarDigicomAudio{ridazer::mensajes::TextoCompartido("invertir_fase")});
        // Time from the order to the first script the window received, or -1 if none had arrived
        // when ejecutar_comando returned.
        const double empuje_ms =
            ventana->llegada ? std::chrono::duration<double, std::milli>(*ventana->llegada - orden).count() : -1.0;
        // Timing of the worst block starts with this pass, which picks up the order.
        pasada(true);  // aplica la orden
        std::size_t pasadas = 1;
        // Passes continue, each measured, until the engine reports the operation finished or 120 s
        // have passed since the order.
        while (motor.digicom_en_curso() && std::chrono::steady_clock::now() < orden + 120s) {
            pasada(true);
            ++pasadas;
        }
        const double total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - orden).count();
        estado.counters["empuje_resultado_ms"] = empuje_ms;
        estado.counters["peor_bloque_ms"] = peor_ms;
        // 1000 × BLOQUE_MINIMO / 96000. For example, 1024 samples give about 10.67 ms, the limit
        // peor_bloque_ms is compared with.
        estado.counters["periodo_bloque_ms"] = 1000.0 * double(BLOQUE_MINIMO) / TASA;
        estado.counters["operacion_completa_ms"] = total_ms;
        estado.counters["pasadas"] = double(pasadas);
    }
    std::filesystem::remove_all(dir);
}
// A single wall-clock iteration, since the run includes sleeps and real-time draining.
BENCHMARK(BM_DigicomPista10Min96k)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
