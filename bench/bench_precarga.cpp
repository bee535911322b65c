// Decodificación a RAM de un FLAC de 10 minutos (44,1 kHz/16 bits y 96 kHz/24
// bits) frente a FFmpeg solo sobre los mismos archivos en la misma ejecución,
// y el tiempo hasta tener la cabeza de dos segundos.
//
// "razon" = tiempo de FFmpeg solo ÷ tiempo de la precarga completa (1,0 = igual
// de rápido; la meta es ≥ 0,9). "cabeza_ms" = lo que tarda precargar_en_ram en
// devolver la pista con su cabeza. "primera_ms" y "primera_cabeza_ms": la
// primera carga del proceso, con memoria que nadie ha tocado todavía.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "../tests/lib/ffmpeg_generador.h"
#include "lib/ffmpeg/referencia.h"
#include "motor/precarga_ram/precarga_ram.h"

namespace {

using Reloj = std::chrono::steady_clock;
using namespace ridazer;

struct Archivos {
    pruebas_ffmpeg::CarpetaTemporal dir;
    std::string flac16, flac24;
    bool listos = false;
    Archivos() {
        if (!pruebas_ffmpeg::hay_ffmpeg()) return;
        flac16 = dir / "diez_minutos_44k_16.flac";
        flac24 = dir / "diez_minutos_96k_24.flac";
        // Ruido rosa con un tono: se comprime como música, no como un seno puro.
        auto fuente = [](int tasa) {
            return "anoisesrc=color=pink:amplitude=0.25:sample_rate=" + std::to_string(tasa) + ":duration=600:seed=7";
        };
        const std::string mezcla = "[0][1]amix=inputs=2:normalize=0,pan=stereo|c0=c0|c1=0.8*c0+0.1*c1";
        listos = pruebas_ffmpeg::ejecutar_ffmpeg({"-f", "lavfi", "-i", fuente(44100), "-f", "lavfi", "-i",
                                                   "sine=frequency=440:sample_rate=44100:duration=600",
                                                   "-filter_complex", mezcla, "-c:a", "flac", "-sample_fmt", "s16",
                                                   flac16}) &&
                 pruebas_ffmpeg::ejecutar_ffmpeg({"-f", "lavfi", "-i", fuente(96000), "-f", "lavfi", "-i",
                                                   "sine=frequency=440:sample_rate=96000:duration=600",
                                                   "-filter_complex", mezcla, "-c:a", "flac", "-sample_fmt", "s32",
                                                   flac24});
    }
};

Archivos& archivos() {
    static Archivos a;
    return a;
}

const std::string& ruta_de(int variante) { return variante == 16 ? archivos().flac16 : archivos().flac24; }

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

void esperar(const motor::PistaEnRam& p) {
    while (!p.completa()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Cada iteración decodifica el archivo entero con FFmpeg solo y con la precarga
// (cabeza + "digestor-flac-bg"), alternando el orden para repartir el efecto de caché.
void BM_DecodificacionCompleta(benchmark::State& estado) {
    if (!archivos().listos) {
        estado.SkipWithError("sin la orden ffmpeg para generar los archivos");
        return;
    }
    const std::string& ruta = ruta_de(static_cast<int>(estado.range(0)));
    // Primera carga, aparte: la memoria aún no la ha tocado el proceso (en una
    // máquina virtual, memoria nueva cuesta mucho más que reutilizada). Las
    // siguientes reutilizan los trozos que la pista anterior devolvió.
    double t_primera = 0, t_primera_cabeza = 0;
    {
        auto t0 = Reloj::now();
        auto r = motor::precargar_en_ram(ruta, 0.0, 0.0);
        auto t1 = Reloj::now();
        if (!r.ok()) {
            estado.SkipWithError(r.error().c_str());
            return;
        }
        esperar(*r);
        t_primera = segundos(Reloj::now() - t0);
        t_primera_cabeza = segundos(t1 - t0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // que el hilo de fondo suelte su copia
    double t_ffmpeg = 0, t_ram = 0, t_cabeza = 0;
    std::uint64_t cuadros = 0;
    int vueltas = 0;
    for (auto _ : estado) {
        auto solo_ffmpeg = [&] {
            auto t0 = Reloj::now();
            auto r = lib::ffmpeg::decodificar_solo_ffmpeg(ruta);
            t_ffmpeg += segundos(Reloj::now() - t0);
            if (!r.ok()) estado.SkipWithError(r.error().c_str());
        };
        auto a_ram = [&] {
            auto t0 = Reloj::now();
            auto r = motor::precargar_en_ram(ruta, 0.0, 0.0);
            auto t1 = Reloj::now();
            if (!r.ok()) {
                estado.SkipWithError(r.error().c_str());
                return 0.0;
            }
            esperar(*r);
            auto t2 = Reloj::now();
            t_cabeza += segundos(t1 - t0);
            t_ram += segundos(t2 - t0);
            cuadros = r->muestras_decodificadas() / 2;
            return segundos(t2 - t0);
        };
        double t;
        if (vueltas % 2 == 0) {
            solo_ffmpeg();
            t = a_ram();
        } else {
            t = a_ram();
            solo_ffmpeg();
        }
        estado.SetIterationTime(t);
        ++vueltas;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    estado.counters["ffmpeg_ms"] = 1000 * t_ffmpeg / vueltas;
    estado.counters["ram_ms"] = 1000 * t_ram / vueltas;
    estado.counters["razon"] = t_ffmpeg / t_ram;
    estado.counters["cabeza_ms"] = 1000 * t_cabeza / vueltas;
    estado.counters["x_tiempo_real"] = 600.0 / (t_ram / vueltas);
    estado.counters["cuadros"] = static_cast<double>(cuadros);
    estado.counters["primera_ms"] = 1000 * t_primera;
    estado.counters["primera_cabeza_ms"] = 1000 * t_primera_cabeza;
}
BENCHMARK(BM_DecodificacionCompleta)->Arg(16)->Arg(24)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// Sólo la cabeza: lo que tarda la pista en poder sonar.
void BM_Cabeza(benchmark::State& estado) {
    if (!archivos().listos) {
        estado.SkipWithError("sin la orden ffmpeg para generar los archivos");
        return;
    }
    const std::string& ruta = ruta_de(static_cast<int>(estado.range(0)));
    for (auto _ : estado) {
        auto t0 = Reloj::now();
        auto r = motor::precargar_en_ram(ruta, 0.0, 0.0);
        auto t1 = Reloj::now();
        if (!r.ok()) {
            estado.SkipWithError(r.error().c_str());
            return;
        }
        estado.SetIterationTime(segundos(t1 - t0));
        esperar(*r);  // fuera de la medida: que el hilo de fondo no pise la siguiente
    }
}
BENCHMARK(BM_Cabeza)->Arg(16)->Arg(24)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
