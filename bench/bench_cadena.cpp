// Coste de render de los decks y la cadena maestra por segundo de audio a
// 96 kHz estéreo, medido sin hilo: una pista en RAM a 96 kHz en el deck A
// (en bucle) por la cadena por defecto (camino bit-perfect), y con el
// subsónico, la compensación de sonoridad (volumen 0,5) y el dither; y con
// todas las etapas de la cadena encendidas (subsónico, FIR 2, sala 5,
// ecualizador, volumen 0,5, dither) a 96 y 192 kHz (objetivo: menos del 10 %
// y del 20 % de un núcleo). Aparte, la convolución FIR más larga sola a 192 kHz;
// el karaoke (micrófono con efectos) y cada modo espacial solos a 192 kHz
// (objetivo: menos del 2 % de un núcleo cada uno) y dentro de la cadena
// entera; el diseño del cancelador de diafonía (objetivo: menos de 2 ms) y
// una llamada del analizador de espectro a 48, 96 y 192 kHz (objetivo: menos
// de 160 µs, el 1 % del latido).
// El contador "nucleo_por_segundo_audio" es la fracción de un núcleo que
// cuesta sostener el audio en tiempo real.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "motor/analizador_espectral.h"
#include "motor/cadena_dsp/efecto_vocal.h"
#include "motor/cadena_dsp/espacialidad_binaural.h"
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

namespace {
void fraccion_de_nucleo(benchmark::State& estado) {
    estado.counters["nucleo_por_segundo_audio"] = benchmark::Counter(
        static_cast<double>(estado.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
}  // namespace

// La cadena entera (como BM_DecksYTodasLasEtapas a 192 kHz) con el karaoke y
// un modo espacial (0 a 4) encendidos.
static void BM_TodasLasEtapasConKaraokeYModo192k(benchmark::State& estado) {
    MotorDeBanco b(192000, 192000);
    b.motor->aplicar(ComandoMotor::FiltroSubsonico{true});
    b.motor->aplicar(ComandoMotor::ConvolucionIr{true, 2});
    b.motor->aplicar(ComandoMotor::RecintoFdn{0.0f, -1.0f, -1.0f, 5});
    b.motor->aplicar(ComandoMotor::BandaEq{17, 3.0f, false});
    b.motor->aplicar(ComandoMotor::Volumen{0.5f});
    b.motor->aplicar(ComandoMotor::ConmutarKaraoke{});
    b.motor->aplicar(ComandoMotor::TopologiaSala{0.8f, 2});
    b.motor->aplicar(ComandoMotor::ModoEspacial{static_cast<std::uint8_t>(estado.range(0))});
    un_segundo(estado, b);
}
BENCHMARK(BM_TodasLasEtapasConKaraokeYModo192k)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// El karaoke solo, un segundo a 192 kHz: cancelación de voz y un micrófono
// que siempre trae voz (eco y cuatro peines en marcha).
static void BM_KaraokeConMicrofono192k(benchmark::State& estado) {
    auto [productor, consumidor] = crear_anillo_lockfree(MUESTRAS_ANILLO_MICROFONO);
    EntradaMicrofono mic;
    mic.microfono = std::make_shared<ConsumidorAnillo>(std::move(consumidor));
    mic.microfono_abierto = true;
    ConfigKaraoke k = crear_config_karaoke(std::move(mic));
    k.conmutar();
    EfectoVocal efecto = crear_reverb_schroeder(crear_celdas_fx_vocal(), 192000.0f);
    std::vector<float> voz(4096);
    for (std::size_t i = 0; i < voz.size(); ++i) voz[i] = 0.3f * std::sin(0.03f * static_cast<float>(i));
    float x = 0.2f;
    for (auto _ : estado) {
        for (int hechos = 0; hechos < 192000; hechos += 4096) {
            productor.empujar(voz);
            for (int n = 0; n < 4096; ++n) {
                float l = x, r = -0.5f * x;
                procesar_karaoke(k, efecto, l, r);
                x = 0.2f - 1e-3f * l;
            }
        }
        benchmark::DoNotOptimize(x);
    }
    fraccion_de_nucleo(estado);
}
BENCHMARK(BM_KaraokeConMicrofono192k)->Unit(benchmark::kMicrosecond);

// Cada modo espacial solo (y la topología de zona B), un segundo a 192 kHz.
static void BM_ModoEspacialSolo192k(benchmark::State& estado) {
    auto e = std::make_unique<EspacialidadBinaural>();
    crear_espacialidad_binaural(*e, 192000);
    seleccionar_modo_espacial(*e, static_cast<std::uint8_t>(estado.range(0)));
    float x = 0.2f;
    for (auto _ : estado) {
        for (int n = 0; n < 192000; ++n) {
            float l = x, r = -0.5f * x;
            aplicar_topologia_sala(2, 0.8f, l, r);
            if (e->procesa()) e->procesar(l, r);
            x = 0.2f - 1e-3f * l;
        }
        benchmark::DoNotOptimize(x);
    }
    fraccion_de_nucleo(estado);
}
BENCHMARK(BM_ModoEspacialSolo192k)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Diseño del cancelador de diafonía (128 bins × 64 tomas).
static void BM_DisenarFiltroXtc(benchmark::State& estado) {
    FiltroBacchXtc x;
    x.frecuencia_muestreo = 192000;
    float angulo = 30.0f;
    for (auto _ : estado) {
        x.angulo = angulo;
        disenar_filtro_xtc(x);
        angulo = angulo >= 89.0f ? 10.0f : angulo + 1.0f;
        benchmark::DoNotOptimize(x.directo.data());
    }
}
BENCHMARK(BM_DisenarFiltroXtc)->Unit(benchmark::kMicrosecond);

// Una llamada del analizador sobre 1.024 muestras intercaladas.
static void BM_AnalizarEspectro(benchmark::State& estado) {
    EstadoAnalizador e = crear_estado_analizador();
    e.fijar_tasa(static_cast<float>(estado.range(0)));
    std::vector<float> m(1024);
    std::size_t desde = 0;
    for (auto _ : estado) {
        for (std::size_t k = 0; k < 512; ++k) {
            const float v = static_cast<float>(std::sin(0.13 * static_cast<double>(desde + k)));
            m[2 * k] = 0.5f * v;
            m[2 * k + 1] = 0.4f * v;
        }
        desde += 512;
        const AnalisisEspectral a = analizar_espectro(e, m);
        benchmark::DoNotOptimize(a.bark.data());
    }
}
BENCHMARK(BM_AnalizarEspectro)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMicrosecond);
