// Coste de render de los decks y la cadena maestra por segundo de audio a
// 96 kHz estéreo, medido sin hilo: una pista en RAM a 96 kHz en el deck A
// (en bucle) por la cadena por defecto (camino bit-perfect), y con el
// subsónico, la compensación de sonoridad (volumen 0,5) y el dither; y con
// todas las etapas de la cadena encendidas (subsónico, FIR 2, sala 5,
// ecualizador, volumen 0,5, dither) a 96 y 192 kHz (objetivo: menos del 10 %
// y del 20 % de un núcleo). Aparte, la convolución FIR más larga sola a 192 kHz.
// El contador "nucleo_por_segundo_audio" es la fracción de un núcleo que
// cuesta sostener el audio en tiempo real.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "motor/cadena_dsp/motor_convolucion_fir.h"
#include "motor/motor_audio_realtime/motor.h"

using namespace ridazer::motor;
using ridazer::mensajes::ComandoMotor;

namespace {

constexpr std::uint32_t TASA = 96000;

class MuestrasFijas : public MuestrasPista {
public:
    explicit MuestrasFijas(std::vector<float> m) : m_(std::move(m)) {}
    bool completa() const override { return true; }
    std::uint64_t decodificadas() const override { return m_.size(); }
    std::size_t copiar(std::uint64_t desde, std::span<float> destino) const override {
        if (desde >= m_.size()) return 0;
        const std::size_t k = std::min<std::size_t>(m_.size() - desde, destino.size());
        std::memcpy(destino.data(), m_.data() + desde, k * sizeof(float));
        return k;
    }

private:
    std::vector<float> m_;
};

struct MotorDeBanco {
    std::optional<ConsumidorAnillo> consumidor;
    std::unique_ptr<MotorAudio> motor;
    std::vector<float> destino = std::vector<float>(4096);

    std::uint32_t tasa;

    explicit MotorDeBanco(std::uint32_t tasa_pista, std::uint32_t tasa_dispositivo = TASA) : tasa(tasa_dispositivo) {
        ContextoMotor ctx;
        auto [p, k] = crear_anillo_lockfree(65536);
        ctx.anillo_principal.emplace(std::move(p));
        consumidor.emplace(std::move(k));
        ctx.tasa_dispositivo = tasa_dispositivo;
        motor = std::make_unique<MotorAudio>(std::move(ctx), std::make_shared<EstadoMotorAudio>());
        motor->arrancar_precarga();
        // 6 s de un seno de 997 Hz a −6 dBFS; el deck lo repite en un bucle
        // (2 s de cuadros del dispositivo contados en cuadros de la pista).
        std::vector<float> m(2 * 6 * tasa_pista);
        for (std::size_t i = 0; i < m.size() / 2; ++i)
            m[2 * i] = m[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 997.0 * static_cast<double>(i) / tasa_pista));
        DatosPistaMotor d;
        d.ruta = "/banco/seno.flac";
        d.tasa = tasa_pista;
        d.duracion_segundos = 6.0;
        d.muestras = std::make_shared<MuestrasFijas>(std::move(m));
        motor->instalar_con_datos(nullptr, std::move(d), 0, 1, DESTINO_DECK_A);
        motor->aplicar(ComandoMotor::LoopDeck{ComandoMotor::texto("in"), 0});
    }
};

void un_segundo(benchmark::State& estado, MotorDeBanco& b) {
    for (auto _ : estado) {
        std::size_t hechas = 0;
        while (hechas < 2 * b.tasa) {
            const std::size_t n = b.motor->renderizar_bloque(4096);
            if (n == 0) {
                estado.SkipWithError("el deck dejó de sonar");
                return;
            }
            hechas += n;
            b.consumidor->extraer(b.destino);
        }
    }
    estado.counters["nucleo_por_segundo_audio"] = benchmark::Counter(
        static_cast<double>(estado.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_DecksYCadenaPorDefecto(benchmark::State& estado) {
    MotorDeBanco b(TASA);
    un_segundo(estado, b);
}
BENCHMARK(BM_DecksYCadenaPorDefecto)->Unit(benchmark::kMicrosecond);

static void BM_DecksYCadenaConSubsonicoSonoridadYDither(benchmark::State& estado) {
    MotorDeBanco b(TASA);
    b.motor->aplicar(ComandoMotor::FiltroSubsonico{true});
    b.motor->aplicar(ComandoMotor::Volumen{0.5f});
    b.motor->aplicar(ComandoMotor::Dither{true});
    un_segundo(estado, b);
}
BENCHMARK(BM_DecksYCadenaConSubsonicoSonoridadYDither)->Unit(benchmark::kMicrosecond);

// Pista a 44,1 kHz en el dispositivo a 96 kHz: lectura con interpolación.
static void BM_DecksInterpolandoYCadenaPorDefecto(benchmark::State& estado) {
    MotorDeBanco b(44100);
    un_segundo(estado, b);
}
BENCHMARK(BM_DecksInterpolandoYCadenaPorDefecto)->Unit(benchmark::kMicrosecond);

// Todas las etapas de la cadena encendidas, a la tasa del dispositivo.
static void BM_DecksYTodasLasEtapas(benchmark::State& estado) {
    const auto tasa = static_cast<std::uint32_t>(estado.range(0));
    MotorDeBanco b(tasa, tasa);
    b.motor->aplicar(ComandoMotor::FiltroSubsonico{true});
    b.motor->aplicar(ComandoMotor::ConvolucionIr{true, 2});
    b.motor->aplicar(ComandoMotor::RecintoFdn{0.0f, -1.0f, -1.0f, 5});
    b.motor->aplicar(ComandoMotor::BandaEq{17, 3.0f, false});
    b.motor->aplicar(ComandoMotor::Volumen{0.5f});
    b.motor->aplicar(ComandoMotor::Dither{true});
    un_segundo(estado, b);
}
BENCHMARK(BM_DecksYTodasLasEtapas)->Arg(96000)->Arg(192000)->Unit(benchmark::kMicrosecond);

// La FIR del perfil 2 (1.536 tomas por canal) sola, un segundo a 192 kHz.
static void BM_FirPerfil2Sola192k(benchmark::State& estado) {
    MotorConvolucionFir fir = crear_motor_convolucion(192000.0);
    fijar_perfil_fir(fir, 2);
    double x = 0.25;
    for (auto _ : estado) {
        for (int n = 0; n < 192000; ++n) {
            double l = x, r = -x;
            fir.procesar(l, r);
            x = 0.25 - 1e-3 * l;
        }
        benchmark::DoNotOptimize(x);
    }
    estado.counters["nucleo_por_segundo_audio"] = benchmark::Counter(
        static_cast<double>(estado.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    estado.counters["multiplicaciones_suma"] = benchmark::Counter(
        static_cast<double>(estado.iterations()) * 192000.0 * 2.0 * 1536.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirPerfil2Sola192k)->Unit(benchmark::kMillisecond);
