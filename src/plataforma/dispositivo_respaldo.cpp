// Dispositivo silencioso de respaldo: cuando no hay ningún dispositivo de
// sonido, el motor sigue sonando "hacia ninguna parte" al ritmo del reloj, de
// modo que su anillo se vacía en tiempo real y las posiciones avanzan.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "comun/hilos.h"
#include "plataforma/capa_dispositivos_audio.h"

namespace ridazer::plataforma {
namespace {

// A silent output stream run by its own thread. It hands the data function a zeroed block of about
// 10 ms, discards what was written, and paces the calls to the steady clock.
class FlujoRespaldo final : public FlujoAudio {
public:
    // The block is a hundredth of the rate, with at least one frame. At 44100 Hz that gives 441
    // frames, or 882 floats in stereo, and a rate below 100 still gets one frame.
    FlujoRespaldo(ConfigFlujo config, DatosSalida datos)
        : config_(config),
          frames_(std::max<std::uint32_t>(config.tasa / 100, 1)),
          datos_(std::move(datos)),
          bufer_(std::size_t(frames_) * config.canales, 0.0f) {}

    // Stopping here joins the thread before the members it uses are destroyed.
    ~FlujoRespaldo() override { pausar(); }

    comun::ResultadoVacio arrancar() override {
        // A second start while running does nothing and reports success.
        if (hilo_.joinable()) return {};
        corriendo_.store(true);
        hilo_ = comun::lanzar_hilo("ridazer-dac-respaldo", [this] { bucle(); });
        return {};
    }

    void pausar() override {
        // The flag is cleared before joining, so the loop leaves at its next check once any call
        // in progress finishes. Pausing while already stopped only clears the flag.
        corriendo_.store(false);
        if (hilo_.joinable()) hilo_.join();
    }

    ConfigFlujo config() const override { return config_; }

private:
    void bucle() {
        using reloj = std::chrono::steady_clock;
        // Plazos absolutos calculados en enteros: el ritmo no deriva.
        auto inicio = reloj::now();
        std::uint64_t frames_servidos = 0;
        while (corriendo_.load()) {
            // Zeroed each pass so every call starts from silence, whatever the previous call left
            // in the block.
            std::fill(bufer_.begin(), bufer_.end(), 0.0f);
            datos_(std::span<float>(bufer_));
            frames_servidos += frames_;
            // Each deadline comes from the start time and the total frames served, not from adding
            // per-block durations, so rounding never accumulates. At 44100 Hz with 441 frames per
            // pass, the first deadline is 10 ms after the start and the hundredth exactly 1 s
            // after.
            auto plazo = inicio + std::chrono::nanoseconds(frames_servidos * 1'000'000'000ULL / config_.tasa);
            const auto ahora = reloj::now();
            // Being more than 20 ms past the deadline counts as falling behind.
            if (ahora - plazo > std::chrono::milliseconds(20)) {
                // Se quedó atrás (máquina cargada o proceso detenido): retoma el
                // ritmo desde ahora en vez de recuperar el tiempo de golpe, así
                // nunca consume más deprisa que el reloj.
                inicio = ahora;
                frames_servidos = 0;
                continue;
            }
            std::this_thread::sleep_until(plazo);
        }
    }

    ConfigFlujo config_;
    std::uint32_t frames_;
    DatosSalida datos_;
    std::vector<float> bufer_;
    std::atomic<bool> corriendo_{false};
    std::thread hilo_;
};

// A layer with one output device, named NOMBRE_DISPOSITIVO_RESPALDO, and no input. A query about
// any other name fails with the same not-available text that the RtAudio layer uses.
class CapaRespaldo final : public CapaDispositivosAudio {
public:
    std::optional<DispositivoAudio> salida_defecto() override { return propio(); }
    std::optional<DispositivoAudio> entrada_defecto() override { return std::nullopt; }
    comun::Resultado<std::vector<DispositivoAudio>> dispositivos_salida() override {
        return std::vector<DispositivoAudio>{propio()};
    }
    comun::Resultado<std::string> nombre(const DispositivoAudio& d) override { return d.clave; }
    comun::Resultado<std::vector<ConfigSoportada>> configuraciones_salida(const DispositivoAudio& d) override {
        if (d != propio()) return desconocido(d);
        std::vector<ConfigSoportada> r;
        // Advertises stereo F32 at three fixed rates, though construir_salida accepts any nonzero
        // rate and channel count.
        for (std::uint32_t tasa : {44100u, 48000u, 96000u}) r.push_back({2, tasa, tasa, FormatoMuestra::F32});
        return r;
    }
    comun::Resultado<ConfigFlujo> config_salida_defecto(const DispositivoAudio& d) override {
        if (d != propio()) return desconocido(d);
        return ConfigFlujo{2, TASA_RESPALDO};
    }
    comun::Resultado<ConfigFlujo> config_entrada_defecto(const DispositivoAudio&) override {
        return comun::Fallo("el dispositivo de respaldo no tiene entrada");
    }
    // The error callback is not kept, because nothing in this stream ever reports an error.
    comun::Resultado<std::unique_ptr<FlujoAudio>> construir_salida(const DispositivoAudio& d, ConfigFlujo config,
                                                                   DatosSalida datos, ErrorFlujo) override {
        if (d != propio()) return desconocido(d);
        if (config.canales == 0 || config.tasa == 0) return comun::Fallo("configuración de stream inválida");
        return std::unique_ptr<FlujoAudio>(new FlujoRespaldo(config, std::move(datos)));
    }
    comun::Resultado<std::unique_ptr<FlujoAudio>> construir_entrada(const DispositivoAudio&, ConfigFlujo,
                                                                    DatosEntrada, ErrorFlujo) override {
        return comun::Fallo("el dispositivo de respaldo no tiene entrada");
    }

private:
    static DispositivoAudio propio() { return {std::string(NOMBRE_DISPOSITIVO_RESPALDO)}; }
    static comun::Fallo desconocido(const DispositivoAudio& d) {
        return comun::Fallo("el dispositivo \"" + d.clave + "\" no está disponible");
    }
};

}  // namespace

std::shared_ptr<CapaDispositivosAudio> crear_capa_respaldo() { return std::make_shared<CapaRespaldo>(); }

}  // namespace ridazer::plataforma
