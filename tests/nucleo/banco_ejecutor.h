/*
 * Assembles a test bench for the UI executor. It builds a full loop context on an engine command
 * channel, a fresh engine state and a system nerve, together with a fake window, a fake library
 * and an audio output opened on the silent fallback device layer. describir_motor turns each
 * engine command into a text form, so tests can compare what was sent as plain string lists.
 * BancoEjecutor owns all these pieces. Tests drive the executor through ctx, then drain enviados()
 * and eventos(), and use esperar_reloj() to collect a pending clock switch. CapaLenta wraps the
 * fallback layer and delays output stream construction to mimic a device that is slow to reopen.
 */
#pragma once
// Banco de pruebas del ejecutor de la interfaz: un contexto completo con un
// canal de motor de prueba, una ventana falsa que guarda los guiones, una
// biblioteca falsa y una salida sobre el dispositivo silencioso de respaldo.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "apoyo/capa_delegada.h"
#include "mensajes/comando_motor.h"
#include "motor/anillo_lockfree.h"
#include "motor/salida_audio.h"
#include "nucleo/ejecutor_ui.h"
#include "plataforma/capa_dispositivos_audio.h"
#include "remoto/nervio_sistema.h"

namespace ridazer::pruebas::ejecutor {

using mensajes::ComandoMotor;


// Forma de texto de un ComandoMotor.
inline std::string describir_motor(const ComandoMotor& m) {
    // Dispatches on the active alternative of m.v; the final static_assert branch makes
    // compilation fail if an alternative is added to ComandoMotor without a matching branch here,
    // so the text form covers every alternative at all times.
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            using M = ComandoMotor;
            // Booleans are written as the words true and false, not 1 and 0, so expected strings
            // read like the source values.
            auto b = [](bool v) { return std::string(v ? "true" : "false"); };
            // Floating values go through fmt's shortest round-trip formatting, so a gain of 1.5
            // prints as 1.5 rather than with to_string's six fixed decimals.
            auto f = [](auto v) { return fmt::format("{}", v); };
            // Unary plus promotes narrow integer fields such as a one-byte band or mode to int
            // before to_string, so a band of 3 prints as 3.
            auto u = [](auto v) { return std::to_string(+v); };
            if constexpr (std::is_same_v<T, M::Reproducir>) return "Reproducir";
            else if constexpr (std::is_same_v<T, M::Pausar>) return "Pausar";
            else if constexpr (std::is_same_v<T, M::Detener>) return "Detener";
            else if constexpr (std::is_same_v<T, M::Siguiente>) return "Siguiente";
            else if constexpr (std::is_same_v<T, M::Anterior>) return "Anterior";
            else if constexpr (std::is_same_v<T, M::Posicionar>) return "Posicionar{" + f(c.segundos) + "}";
            else if constexpr (std::is_same_v<T, M::CargarDeckA>)
                return fmt::format("CargarDeckA{{{},{},{}}}", c.ruta.string(), c.indice, c.pista_id);
            else if constexpr (std::is_same_v<T, M::BandaEq>)
                return "BandaEq{" + u(c.banda) + "," + f(c.ganancia) + "," + b(c.canal) + "}";
            else if constexpr (std::is_same_v<T, M::ConmutarKaraoke>) return "ConmutarKaraoke";
            else if constexpr (std::is_same_v<T, M::FxVocal>)
                return "FxVocal{" + f(c.reverb) + "," + f(c.delay_ms) + "," + f(c.feedback) + "}";
            else if constexpr (std::is_same_v<T, M::ProcesarDigicom>) return "ProcesarDigicom{" + c.operacion + "}";
            else if constexpr (std::is_same_v<T, M::SalidaMovil>) return "SalidaMovil{" + b(c.movil) + "}";
            else if constexpr (std::is_same_v<T, M::ModoExclusivo>) return "ModoExclusivo{" + b(c.activo) + "}";
            else if constexpr (std::is_same_v<T, M::FrecuenciaMuestreo>) return "FrecuenciaMuestreo{" + u(c.hz) + "}";
            else if constexpr (std::is_same_v<T, M::Volumen>) return "Volumen{" + f(c.valor) + "}";
            else if constexpr (std::is_same_v<T, M::FiltroSubsonico>) return "FiltroSubsonico{" + b(c.activo) + "}";
            else if constexpr (std::is_same_v<T, M::Dither>) return "Dither{" + b(c.activo) + "}";
            else if constexpr (std::is_same_v<T, M::ConvolucionIr>)
                return "ConvolucionIr{" + b(c.activo) + "," + u(c.perfil) + "}";
            else if constexpr (std::is_same_v<T, M::RecintoFdn>)
                return "RecintoFdn{" + f(c.rt60) + "," + f(c.mix) + "," + f(c.damping) + "," + u(c.preset) + "}";
            else if constexpr (std::is_same_v<T, M::ModoResampling>) return "ModoResampling{" + u(c.modo) + "}";
            else if constexpr (std::is_same_v<T, M::DobleBandeja>) return "DobleBandeja{" + b(c.activo) + "}";
            else if constexpr (std::is_same_v<T, M::CargarDeckB>)
                return fmt::format("CargarDeckB{{{},{},{}}}", c.ruta.string(), c.indice, c.pista_id);
            else if constexpr (std::is_same_v<T, M::TransporteDeckB>)
                return "TransporteDeckB{" + (c.segundos ? f(*c.segundos) : std::string("-")) + "," +
                       std::string(c.accion) + "}";
            else if constexpr (std::is_same_v<T, M::Crossfader>) return "Crossfader{" + f(c.valor) + "}";
            else if constexpr (std::is_same_v<T, M::FaderCanal>) return "FaderCanal{" + f(c.valor) + "," + u(c.deck) + "}";
            else if constexpr (std::is_same_v<T, M::FiltroLowSwap>) return "FiltroLowSwap{" + b(c.activo) + "}";
            else if constexpr (std::is_same_v<T, M::IsoladorDeck>)
                return "IsoladorDeck{" + f(c.graves) + "," + f(c.medios) + "," + f(c.agudos) + "," + u(c.deck) + "}";
            else if constexpr (std::is_same_v<T, M::PitchDeck>)
                return "PitchDeck{" + f(c.porcentaje) + "," + u(c.deck) + "}";
            else if constexpr (std::is_same_v<T, M::KeylockDeck>)
                return "KeylockDeck{" + b(c.activo) + "," + u(c.deck) + "}";
            else if constexpr (std::is_same_v<T, M::FiltroFxDeck>)
                return "FiltroFxDeck{" + f(c.valor) + "," + u(c.deck) + "}";
            else if constexpr (std::is_same_v<T, M::LoopDeck>) return "LoopDeck{" + c.accion.str() + "," + u(c.deck) + "}";
            else if constexpr (std::is_same_v<T, M::CueDeck>) return "CueDeck{" + u(c.deck) + "}";
            else if constexpr (std::is_same_v<T, M::ReproducirLocucion>)
                return "ReproducirLocucion{n=" + std::to_string(c.muestras.size()) + "}";
            else if constexpr (std::is_same_v<T, M::DetenerLocucion>) return "DetenerLocucion";
            else if constexpr (std::is_same_v<T, M::DuckingManual>) return "DuckingManual{" + b(c.activo) + "}";
            else if constexpr (std::is_same_v<T, M::TopologiaSala>)
                return "TopologiaSala{" + f(c.vol_zona_b) + "," + u(c.modo) + "}";
            else if constexpr (std::is_same_v<T, M::ModoEspacial>) return "ModoEspacial{" + u(c.modo) + "}";
            else if constexpr (std::is_same_v<T, M::ParametrosEspaciales>)
                return "ParametrosEspaciales{" + f(c.angulo) + "," + f(c.distancia) + "," + f(c.gamma) + "}";
            else if constexpr (std::is_same_v<T, M::CuePfl>)
                return "CuePfl{" + (c.segundos ? f(*c.segundos) : std::string("-")) + "," +
                       (c.ruta ? c.ruta->string() : std::string("-")) + "," + c.accion.str() + "," +
                       std::to_string(c.pista_id) + "}";
            else if constexpr (std::is_same_v<T, M::ConfigurarCue>)
                return "ConfigurarCue{" + f(c.volumen) + "," + f(c.mezcla) + "," + u(c.modo) + "}";
            else static_assert(!sizeof(T), "variante sin describir");
        },
        m.v);
}

// Ventana falsa: guarda los guiones y los ajustes.
class VentanaFalsa : public nucleo::VentanaUi {
public:
    // Returns a fixed id, so anything keyed on the window id sees a constant value in tests.
    std::uint64_t id() const override { return 7; }
    // Each evaluated script is copied and appended in call order, letting tests assert on the
    // exact sequence sent to the view.
    void evaluar_guion(std::string_view g) override { guiones.emplace_back(g); }
    // Each resize is recorded as width x height text, for example 800 and 600 become "800x600".
    void ajustar_vista(std::uint32_t an, std::uint32_t al) override { vistas.push_back(fmt::format("{}x{}", an, al)); }
    void modo_miniatura(bool a) override { miniaturas.push_back(a); }
    std::vector<std::string> guiones;
    std::vector<std::string> vistas;
    std::vector<bool> miniaturas;
};

// Biblioteca falsa: una lista fija; `ocupada` hace fallar el intento de cerrojo.
class BibliotecaFalsa : public nucleo::BibliotecaUi {
public:
    // Tests fill this list directly; a track's position in it is what the resolver reports as its
    // indice.
    std::vector<nucleo::PistaResuelta> pistas;
    // When set, both resolvers return nullopt before looking at the list, as a failed try-lock
    // would.
    bool ocupada = false;

    // Resolution first tries a positive id and then falls back to the position, unless solo_id
    // forbids the fallback.
    std::optional<nucleo::PistaResuelta> intentar_resolver(std::optional<std::int64_t> id, std::uint64_t indice,
                                                           bool solo_id) override {
        if (ocupada) return std::nullopt;
        // An id of zero or below skips the id search. With tracks of ids 10 and 20, id 20 returns
        // the second track with indice 1, whatever indice was passed.
        if (id && *id > 0) {
            for (std::size_t i = 0; i < pistas.size(); ++i)
                if (pistas[i].id == *id) {
                    auto p = pistas[i];
                    p.indice = i;
                    return p;
                }
        }
        // If no id matched, solo_id returns nullopt. Otherwise indice picks by position, so id 0
        // with indice 1 yields the second track and indice 2 yields nullopt.
        if (solo_id || indice >= pistas.size()) return std::nullopt;
        auto p = pistas[indice];
        p.indice = indice;
        return p;
    }
    // Returns the sample rate of the first track whose path equals ruta exactly; no match or a
    // busy library gives nullopt.
    std::optional<std::uint32_t> intentar_frecuencia_de_ruta(std::string_view ruta) override {
        if (ocupada) return std::nullopt;
        for (const auto& p : pistas)
            if (p.ruta == ruta) return p.sample_rate;
        return std::nullopt;
    }
};

// El dispositivo silencioso de respaldo con un retardo ajustable al construir
// un stream de salida, como un dispositivo real que tarda en reabrirse.
class CapaLenta final : public CapaDelegada {
public:
    // Wraps a new fallback device layer; every call not overridden here goes straight to it.
    CapaLenta() : CapaDelegada(plataforma::crear_capa_respaldo()) {}
    // Atomic, so a test can change the delay while another thread is constructing a stream.
    std::atomic<std::int64_t> retardo_ms{0};

    comun::Resultado<std::unique_ptr<plataforma::FlujoAudio>> construir_salida(const plataforma::DispositivoAudio& d,
                                                                               plataforma::ConfigFlujo config,
                                                                               plataforma::DatosSalida datos,
                                                                               plataforma::ErrorFlujo error) override {
        // The delay is read at each call, so only constructions started after a change see the new
        // value; the stream itself is then built by the wrapped layer unchanged.
        std::this_thread::sleep_for(std::chrono::milliseconds(retardo_ms.load()));
        return real_->construir_salida(d, config, std::move(datos), std::move(error));
    }
};

// La salida principal sobre el dispositivo silencioso de respaldo (44.100 Hz
// al abrir; admite 44.100, 48.000 y 96.000), o sobre la capa dada.
inline motor::SalidaAudio salida_de_respaldo(std::shared_ptr<plataforma::CapaDispositivosAudio> capa = nullptr) {
    // A null layer means a new fallback layer, which is then used for both layer arguments below.
    if (!capa) capa = plataforma::crear_capa_respaldo();
    // Two lock-free rings, each created with size 65536; only the consumer ends are handed to the
    // outputs.
    auto [pa, ca] = motor::crear_anillo_lockfree(65536);
    auto [pb, cb] = motor::crear_anillo_lockfree(65536);
    // valor() unwraps the result, so the helper returns the opened SalidaAudio directly.
    return motor::abrir_salidas_audio(std::make_shared<motor::ConsumidorAnillo>(std::move(ca)),
                                      std::make_shared<motor::ConsumidorAnillo>(std::move(cb)), 0, capa, capa)
        .valor();
}

struct BancoEjecutor {
    // Each bench gets its own channel, state, nerve and fakes, so tests sharing none of them
    // cannot see each other's messages.
    std::shared_ptr<mensajes::CanalMotor> canal = mensajes::crear_canal_motor();
    std::shared_ptr<motor::EstadoMotorAudio> estado = std::make_shared<motor::EstadoMotorAudio>();
    remoto::NervioSistema nervio = remoto::crear_nervio_sistema();
    std::shared_ptr<VentanaFalsa> ventana = std::make_shared<VentanaFalsa>();
    std::shared_ptr<BibliotecaFalsa> biblioteca = std::make_shared<BibliotecaFalsa>();
    // Declared last on purpose: members initialise in declaration order, so nervio, canal and
    // estado already exist when the constructor builds ctx from them.
    nucleo::ContextoBucleUi ctx;

    explicit BancoEjecutor(bool con_salida = true, std::shared_ptr<plataforma::CapaDispositivosAudio> capa = nullptr)
        : ctx(nucleo::crear_contexto_bucle_ui(nervio, canal, estado)) {
        // The fakes are shared with ctx, so tests can inspect ventana and change biblioteca after
        // construction and the executor sees the same objects.
        ctx.ventana = ventana;
        ctx.biblioteca = biblioteca;
        // With con_salida false, ctx.salida stays empty, for tests of behaviour without an audio
        // output; the optional layer, such as a CapaLenta, only matters when the output is built.
        if (con_salida) ctx.salida.emplace(salida_de_respaldo(std::move(capa)));
    }

    // Espera (como mucho 5 s) a que acabe la conmutación del reloj en curso y
    // la recoge: la frecuencia y la carga que esperaban salen hacia el motor.
    bool esperar_reloj() {
        // The deadline is taken once before polling; the loop polls every millisecond and returns
        // false only after a failed collect past that deadline.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!nucleo::recoger_conmutacion_reloj(ctx)) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Lo que el motor recibió desde la última llamada.
    std::vector<std::string> enviados() {
        // Receives until the channel is empty, so each call consumes what it returns and a second
        // call reports only newer commands.
        std::vector<std::string> r;
        while (auto m = canal->intentar_recibir()) r.push_back(describir_motor(*m));
        return r;
    }
    // Drains the nerve's event receiver the same way, moving each event out, so events are
    // reported once.
    std::vector<mensajes::EventoSistema> eventos() {
        std::vector<mensajes::EventoSistema> r;
        while (auto e = nervio.receptor_eventos->intentar_recibir()) r.push_back(std::move(*e));
        return r;
    }
};

}  // namespace ridazer::pruebas::ejecutor
