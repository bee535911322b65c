// El peor bloque del hilo del motor a 96 kHz: un minuto de audio con una carga
// o un salto de pista cada segundo (el trabajador de precarga y los
// decodificadores de fondo de verdad, sobre FLAC de 96 kHz), el anillo
// vaciado al ritmo del dispositivo y cada pasada del bucle cronometrada. El
// minuto corre a cuatro veces el tiempo real para que el banco dure 15 s.
// Objetivo: el peor bloque por debajo de 2 ms, muy lejos de los ~128 ms que el
// motor deja encolados a 96 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "../tests/lib/ffmpeg_generador.h"
#include "motor/motor_audio_realtime/motor.h"
#include "motor/precarga_worker.h"
#include "plataforma/silicio.h"

using namespace ridazer::motor;
using C = ridazer::mensajes::ComandoMotor;
using namespace std::chrono_literals;

namespace {

bool generar_flac(const std::string& ruta, double frecuencia) {
    if (!ridazer::pruebas_ffmpeg::hay_ffmpeg()) return false;
    return ridazer::pruebas_ffmpeg::ejecutar_ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frecuencia) + ":sample_rate=96000:duration=30", "-ac",
         "2", "-c:a", "flac", ruta});
}

class Biblioteca : public ResolutorPistas {
public:
    explicit Biblioteca(std::vector<PistaSaltable> p) : pistas_(std::move(p)) {}
    std::optional<FilaPistaCue> fila_pista(std::int64_t) override { return std::nullopt; }
    std::vector<PistaSaltable> pistas_activas() override { return pistas_; }

private:
    std::vector<PistaSaltable> pistas_;
};

}  // namespace

static void BM_PeorBloqueMinutoConCargas96k(benchmark::State& estado) {
    const ridazer::pruebas::CarpetaTemporal carpeta;
    const auto& dir = carpeta.ruta();
    std::vector<PistaSaltable> pistas;
    for (int i = 0; i < 4; ++i) {
        const std::string ruta = (dir / ("pista_" + std::to_string(i) + ".flac")).string();
        if (!generar_flac(ruta, 220.0 * (i + 1))) {
            estado.SkipWithError("sin la orden ffmpeg");
            return;
        }
        pistas.push_back({i + 1, ruta});
    }
    // Como el hilo del motor: en tiempo real si el sistema lo concede.
    const bool tiempo_real = ridazer::plataforma::prioridad_tiempo_real_hilo();
    for (auto _ : estado) {
        auto indice = std::make_shared<std::atomic<std::uint64_t>>(0);
        ContextoPrecarga pc;
        pc.resolutor = std::make_shared<Biblioteca>(pistas);
        pc.indice_pista = indice;
        auto [prod, cons] = crear_anillo_lockfree(65536);
        ContextoMotor ctx;
        ctx.anillo_principal.emplace(std::move(prod));
        ctx.tasa_dispositivo = 96000;
        ctx.indice_pista = indice;
        ctx.lanzar_precarga = lanzador_precarga(pc);
        auto comandos = ridazer::mensajes::crear_canal_motor();
        ctx.comandos = comandos;
        MotorAudio motor(std::move(ctx), std::make_shared<EstadoMotorAudio>());
        motor.arrancar_precarga();
        std::vector<float> dispositivo(8192);

        constexpr double ACELERACION = 4.0;
        constexpr std::uint64_t MUESTRAS_SEGUNDO = 2 * 96000;
        std::uint64_t sonadas = 0, siguiente_carga = 0;
        int cargas = 0;
        double peor_ms = 0.0, suma_ms = 0.0, peor_cpu_ms = 0.0;
        std::size_t pasadas = 0;
        const auto inicio = std::chrono::steady_clock::now();
        while (sonadas < 60 * MUESTRAS_SEGUNDO) {
            if (sonadas >= siguiente_carga) {
                // Cada segundo de audio: una carga, o un salto adelante o atrás.
                switch (cargas++ % 3) {
                    case 0: comandos->enviar(C::CargarDeckA{pistas[cargas % 4].ruta_archivo, 0, 0}); break;
                    case 1: comandos->enviar(C::Siguiente{}); break;
                    default: comandos->enviar(C::Anterior{}); break;
                }
                siguiente_carga += MUESTRAS_SEGUNDO;
            }
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            const auto t0 = std::chrono::steady_clock::now();
            motor.pasada();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            peor_cpu_ms = std::max(peor_cpu_ms, double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
            peor_ms = std::max(peor_ms, ms);
            suma_ms += ms;
            ++pasadas;
            // El dispositivo consume al ritmo del audio (acelerado).
            const double transcurrido = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            const std::uint64_t debidas = static_cast<std::uint64_t>(transcurrido * ACELERACION * MUESTRAS_SEGUNDO);
            while (sonadas < debidas) {
                const std::size_t quiero = std::min<std::uint64_t>(dispositivo.size(), debidas - sonadas);
                const std::size_t n = cons.extraer(std::span<float>(dispositivo.data(), quiero));
                sonadas += quiero;  // lo que falte es silencio: el tiempo corre igual
                if (n == 0) break;
            }
            std::this_thread::sleep_for(500us);
        }
        estado.counters["peor_bloque_ms"] = peor_ms;          // reloj de pared
        estado.counters["peor_bloque_cpu_ms"] = peor_cpu_ms;  // trabajo del propio hilo
        estado.counters["tiempo_real"] = tiempo_real ? 1 : 0;
        estado.counters["media_pasada_ms"] = suma_ms / double(pasadas);
        estado.counters["cargas"] = cargas;
    }
}
BENCHMARK(BM_PeorBloqueMinutoConCargas96k)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
