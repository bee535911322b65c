// Coste de un latido de la interfaz mientras suena: copia de la toma visual,
// reflejo en la telemetría con la traza del osciloscopio, el pulso de 60 fps
// (el texto más grande, ~2 kB) y el analizador a través de su enganche.
// Objetivo: muy por debajo de 0,5 ms por latido.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nucleo/latido_pasos.h"
#include "remoto/organo_telemetria.h"

using namespace ridazer;

namespace {

struct Banco {
    motor::EstadoMotorAudio motor;
    remoto::EstadoTelemetria telemetria;
    std::atomic<std::uint32_t> silencio_ms{0}, rescates{0};
    std::atomic<bool> rescate_hecho{false}, pureza{true}, con_perdida{false};
    nucleo::EstadoLatido estado;
    std::vector<float> toma = std::vector<float>(nucleo::MUESTRAS_BLOQUE_VISUAL);
    std::size_t bytes = 0;

    Banco() {
        motor.reproduciendo = true;
        motor.pico_l = 0.7f;
        motor.pico_r = 0.6f;
        motor.tiempo = 83.2f;
        motor.duracion = 241.0f;
        motor.dac_sr = 48000;
        for (std::size_t k = 0; k < toma.size() / 2; ++k) {
            const float s = 0.6f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 997.0 * double(k) / 48000.0));
            toma[2 * k] = s;
            toma[2 * k + 1] = -s;
        }
    }

    void latir(std::uint64_t tick) {
        nucleo::EntradaLatido in(motor, &telemetria, {silencio_ms, rescates, rescate_hecho, pureza, con_perdida});
        in.ticks_gobernador = tick;
        in.copiar_toma_dac = [this](std::span<float> d) { std::copy_n(toma.begin(), d.size(), d.begin()); };
        in.notificar = [this](std::string_view g) { bytes += g.size(); };
        nucleo::latido(estado, in);
    }
};

}  // namespace

// El latido entero con el analizador aún vacío (análisis nulo).
static void BM_LatidoSonando(benchmark::State& s) {
    Banco b;
    std::uint64_t tick = 0;
    for (auto _ : s) b.latir(tick++);
    benchmark::DoNotOptimize(b.bytes);
    s.counters["bytes_por_latido"] = double(b.bytes) / double(s.iterations());
}
BENCHMARK(BM_LatidoSonando)->Unit(benchmark::kMicrosecond);

// Sólo el texto del pulso.
static void BM_TextoPulso(benchmark::State& s) {
    std::vector<float> bloque(nucleo::MUESTRAS_BLOQUE_VISUAL, -0.123456f);
    std::vector<float> tercios(nucleo::BANDAS_TERCIO, 0.654321f);
    std::string destino;
    destino.reserve(nucleo::CAPACIDAD_PULSO);
    nucleo::DatosPulso d;
    d.pico_l = 0.7f;
    d.pico_r = 0.6f;
    d.tiempo = 83.2f;
    d.duracion = 241.0f;
    d.sonando = true;
    d.tercios = tercios;
    d.bloque = bloque;
    for (auto _ : s) {
        nucleo::escribir_pulso(destino, d);
        benchmark::DoNotOptimize(destino.data());
    }
    s.counters["bytes"] = double(destino.size());
}
BENCHMARK(BM_TextoPulso)->Unit(benchmark::kMicrosecond);

// Lo que paga un trabajador HTTP por cada "/api/telemetria" (sin los avisos).
static void BM_TextoTelemetria(benchmark::State& s) {
    remoto::EstadoTelemetria t;
    for (std::size_t i = 0; i < t.onda.size(); ++i) t.onda[i] = std::sin(float(i) * 0.1f);
    for (auto _ : s) {
        std::string r = remoto::texto_telemetria(t, 3, "[]");
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_TextoTelemetria)->Unit(benchmark::kMicrosecond);
