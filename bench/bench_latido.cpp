// Coste de un latido de la interfaz mientras suena: copia de la toma visual,
// reflejo en la telemetría con la traza del osciloscopio, el pulso de 60 fps
// (el texto más grande, ~2 kB) y el analizador a través de su enganche.
// Objetivo: muy por debajo de 0,5 ms por latido. Y la pasada entera del
// ejecutor mientras el trabajador de las acciones de la página reescanea 2.000
// archivos tras agregar una carpeta: p99 por debajo de 500 µs (la marca de
// lentitud del gobernador).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/apoyo/carpeta_temporal.h"
#include "arbol_flac_banco.h"
#include "biblioteca/gestor_biblioteca.h"
#include "mensajes/cola_comandos.h"
#include "nucleo/ejecutor_ui.h"
#include "nucleo/enlaces_biblioteca.h"
#include "nucleo/latido_pasos.h"
#include "nucleo/manejar_ipc.h"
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

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// 20 intérpretes × 10 álbumes × 10 pistas.
const banco::ArbolFlac ARBOL_REESCANEO{"/tmp/ridazer_bench_latido", 20};

// La página: sólo cuenta lo que recibe.
class VentanaContada : public nucleo::VentanaUi {
public:
    std::uint64_t id() const override { return 7; }
    void evaluar_guion(std::string_view g) override { bytes += g.size(); }
    void ajustar_vista(std::uint32_t, std::uint32_t) override {}
    void modo_miniatura(bool) override {}
    std::size_t bytes = 0;
};

double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    const auto k = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace

// La página agrega la carpeta del árbol; el trabajador "ridazer-acciones-ipc"
// la reescanea con el gestor tomado. Mientras, el ejecutor hace una pasada
// cada 0,2 ms (el reloj de la pasada avanza 16 ms, así cada llamada es una
// pasada entera) con el motor sonando; al principio llega un clic en una pista
// de la biblioteca, que sólo intenta el cerrojo. Se miden todas las pasadas
// hasta que el reescaneo termina, en diez reescaneos.
static void BM_PasadaDuranteReescaneo(benchmark::State& s) {
    if (!ARBOL_REESCANEO.preparar()) {
        s.SkipWithError("no se pudo generar el árbol de prueba");
        return;
    }
    std::vector<double> pasadas_us;
    double reescaneo_s = 0.0;
    std::size_t pistas = 0;
    for (auto _ : s) {
        s.PauseTiming();
        pruebas::CarpetaTemporal tmp;
        // La biblioteca de partida: un álbum del árbol.
        const fs::path inicial = tmp.ruta() / "Inicial";
        fs::create_directories(inicial);
        for (int p = 0; p < banco::ArbolFlac::PISTAS_POR_ALBUM; ++p)
            fs::copy_file(ARBOL_REESCANEO.archivo_pista(0, 0, p), inicial / ARBOL_REESCANEO.archivo_pista(0, 0, p).filename());
        biblioteca::OpcionesInicioBiblioteca o;
        o.ruta_base_datos = tmp.ruta() / "biblioteca_ridazer.db";
        o.carpeta_ejecutable = tmp.ruta();
        o.enlaces.opciones_escaneo.carpeta_caratulas = tmp.ruta() / "covers";
        o.lanzar_hilo = [](std::string, std::function<void()>) {};
        auto iniciado = biblioteca::iniciar_biblioteca(inicial, o);
        if (!iniciado) {
            s.SkipWithError(iniciado.error().c_str());
            return;
        }
        auto gestor = biblioteca::compartir_gestor(std::move(*iniciado));
        std::int64_t id = 0;
        {
            auto g = gestor->bloquear();
            if (const auto* lista = biblioteca::lista_activa(*g); lista && !lista->empty()) id = lista->front().id;
        }

        nucleo::ContextoIpc ipc;
        ipc.cola_comandos = mensajes::crear_cola_comandos();
        ipc.acciones = nucleo::crear_trabajador_acciones_ipc();
        nucleo::enlazar_servicios_biblioteca(ipc.servicios, gestor);

        auto canal = mensajes::crear_canal_motor();
        auto estado = std::make_shared<motor::EstadoMotorAudio>();
        estado->reproduciendo = true;
        estado->pista_id = id;
        estado->dac_sr = 48000;
        estado->pico_l = 0.7f;  // suena: el vigía del silencio no salta
        estado->pico_r = 0.6f;
        auto nervio = remoto::crear_nervio_sistema();
        auto ctx = nucleo::crear_contexto_bucle_ui(nervio, canal, estado);
        auto ventana = std::make_shared<VentanaContada>();
        ctx.ventana = ventana;
        ctx.biblioteca = nucleo::biblioteca_ui(gestor);
        nucleo::ControlBucle control;
        auto ahora = Reloj::now();
        s.ResumeTiming();

        const auto t0 = Reloj::now();
        nucleo::manejar_ipc(ipc, nlohmann::json{{"accion", "carpetas_musica_agregar"},
                                                {"ruta", ARBOL_REESCANEO.biblioteca().string()}}
                                     .dump());
        // Un clic en una pista con el gestor ya tomado: la pasada sólo intenta el cerrojo.
        while (ipc.acciones->terminados() == 0 && gestor->intentar_bloquear()) std::this_thread::yield();
        mensajes::empujar_comando(*nervio.cola_comandos, mensajes::ComandoCola{mensajes::ComandoCola::Pista{id, 0, {}}});
        while (ipc.acciones->terminados() == 0) {
            ahora += nucleo::PERIODO_EJECUTOR;
            const auto a = Reloj::now();
            nucleo::manejar_evento_ui_en(ctx, nucleo::EventoUi{nucleo::EventoUi::AntesDeEsperar{}, std::nullopt},
                                         control, ahora);
            pasadas_us.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - a).count());
            while (canal->intentar_recibir()) {
            }
            while (nervio.receptor_eventos->intentar_recibir()) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        reescaneo_s = std::chrono::duration<double>(Reloj::now() - t0).count();

        s.PauseTiming();
        ipc.acciones->cerrar();
        {
            auto g = gestor->bloquear();
            const auto* lista = biblioteca::lista_activa(*g);
            pistas = lista ? lista->size() : 0;
        }
        s.ResumeTiming();
    }
    if (pistas < static_cast<std::size_t>(ARBOL_REESCANEO.archivos())) {
        s.SkipWithError("el reescaneo no dejó las 2.000 pistas en la lista activa");
        return;
    }
    s.counters["pasadas"] = double(pasadas_us.size());
    s.counters["p50_us"] = percentil(pasadas_us, 0.50);
    s.counters["p99_us"] = percentil(pasadas_us, 0.99);
    s.counters["max_us"] = percentil(pasadas_us, 1.0);
    s.counters["reescaneo_s"] = reescaneo_s;
    s.counters["pistas"] = double(pistas);
}
BENCHMARK(BM_PasadaDuranteReescaneo)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
