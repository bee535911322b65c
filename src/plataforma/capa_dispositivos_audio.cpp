/*
 * Implements the device layer over the RtAudio wrapper. Each query lists devices again for the
 * chosen API and matches them by name, so a device that appeared or vanished between calls is
 * found or reported missing. Building a stream turns the engine's span callbacks into RtAudio's
 * pointer-and-frame-count callbacks. The opened stream is wrapped in FlujoRtAudio, which maps
 * start, pause and configuration onto it.
 */
#include "plataforma/capa_dispositivos_audio.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "lib/rtaudio/rtaudio.h"

namespace ridazer::plataforma {

// The trailing return covers values outside the listed cases, which an enum class can still hold
// through a cast.
std::string_view nombre_formato(FormatoMuestra formato) {
    switch (formato) {
        case FormatoMuestra::I8: return "I8";
        case FormatoMuestra::I16: return "I16";
        case FormatoMuestra::I32: return "I32";
        case FormatoMuestra::I64: return "I64";
        case FormatoMuestra::U8: return "U8";
        case FormatoMuestra::U16: return "U16";
        case FormatoMuestra::U32: return "U32";
        case FormatoMuestra::U64: return "U64";
        case FormatoMuestra::F32: return "F32";
        case FormatoMuestra::F64: return "F64";
    }
    return "F32";
}

// Only the exact lowercase text "alsa" selects ALSA; any other value, including "ALSA" or an empty
// string, falls back to PulseAudio.
ApiAudio api_audio_desde_entorno() {
    const char* v = std::getenv("RIDAZER_API_AUDIO");
    if (v && std::string(v) == "alsa") return ApiAudio::Alsa;
    return ApiAudio::Pulse;
}

namespace {

namespace rt = ridazer::lib::rtaudio;

// Búfer por defecto: unos 10 ms de audio.
unsigned frames_por_defecto(std::uint32_t tasa) { return std::clamp<unsigned>(tasa / 100, 128, 4096); }

// Adapts an opened RtAudio stream to FlujoAudio and owns it through unique_ptr, so destroying the
// adapter destroys the stream.
class FlujoRtAudio final : public FlujoAudio {
public:
    explicit FlujoRtAudio(std::unique_ptr<rt::FlujoRt> flujo) : flujo_(std::move(flujo)) {}
    comun::ResultadoVacio arrancar() override { return flujo_->arrancar(); }
    void pausar() override { flujo_->parar(); }
    ConfigFlujo config() const override {
        // The channel count is narrowed to 16 bits; streams opened here request config.canales,
        // which is itself 16-bit.
        return {static_cast<std::uint16_t>(flujo_->canales()), flujo_->tasa()};
    }

private:
    std::unique_ptr<rt::FlujoRt> flujo_;
};

class CapaRtAudio final : public CapaDispositivosAudio {
public:
    // The engine-level choice is translated once to the wrapper's enum and reused for every
    // listing and every stream.
    explicit CapaRtAudio(ApiAudio api) : api_(api == ApiAudio::Alsa ? rt::ApiSonido::Alsa : rt::ApiSonido::Pulse) {}

    std::optional<DispositivoAudio> salida_defecto() override { return defecto(true); }
    std::optional<DispositivoAudio> entrada_defecto() override { return defecto(false); }

    // Each call enumerates again and keeps only devices with at least one output channel, each
    // identified by its name.
    comun::Resultado<std::vector<DispositivoAudio>> dispositivos_salida() override {
        auto lista = rt::listar_dispositivos(api_);
        if (!lista) return comun::Fallo(lista.error());
        std::vector<DispositivoAudio> r;
        for (const auto& d : *lista)
            if (d.canales_salida > 0) r.push_back({d.nombre});
        return r;
    }

    // The key already is the device name, so no lookup is needed and this call never fails.
    comun::Resultado<std::string> nombre(const DispositivoAudio& d) override { return d.clave; }

    // Builds the cross product of the device's rates and its known formats, each entry using the
    // full output channel count and one rate as both minimum and maximum. For example, rates
    // {44100, 48000} with S16 and F32 give four entries.
    comun::Resultado<std::vector<ConfigSoportada>> configuraciones_salida(const DispositivoAudio& d) override {
        auto info = buscar(d, true);
        if (!info) return comun::Fallo(info.error());
        std::vector<ConfigSoportada> r;
        // Clamped to 65535 so a larger count cannot wrap in the 16-bit field.
        const auto canales = static_cast<std::uint16_t>(std::min<unsigned>(info->canales_salida, 0xFFFF));
        for (unsigned tasa : info->tasas)
            for (auto [bit, formato] : formatos_conocidos())
                if (info->formatos & bit) r.push_back({canales, tasa, tasa, formato});
        return r;
    }

    comun::Resultado<ConfigFlujo> config_salida_defecto(const DispositivoAudio& d) override {
        return config_defecto(d, true);
    }
    comun::Resultado<ConfigFlujo> config_entrada_defecto(const DispositivoAudio& d) override {
        return config_defecto(d, false);
    }

    comun::Resultado<std::unique_ptr<FlujoAudio>> construir_salida(const DispositivoAudio& d, ConfigFlujo config,
                                                                   DatosSalida datos, ErrorFlujo error) override {
        const unsigned canales = config.canales;
        // The span length is frames times the requested channels, so 480 frames of stereo give 960
        // floats.
        rt::DatosSalidaRt f = [datos = std::move(datos), canales](float* salida, unsigned frames) {
            datos(std::span<float>(salida, std::size_t(frames) * canales));
        };
        return construir(d, config, true, std::move(f), nullptr, std::move(error));
    }

    comun::Resultado<std::unique_ptr<FlujoAudio>> construir_entrada(const DispositivoAudio& d, ConfigFlujo config,
                                                                    DatosEntrada datos, ErrorFlujo error) override {
        const unsigned canales = config.canales;
        // Mirrors the output case with a read-only span, passing no output callback.
        rt::DatosEntradaRt f = [datos = std::move(datos), canales](const float* entrada, unsigned frames) {
            datos(std::span<const float>(entrada, std::size_t(frames) * canales));
        };
        return construir(d, config, false, nullptr, std::move(f), std::move(error));
    }

private:
    // Maps the wrapper's format bit flags to sample formats; the function-local static is built
    // once, on first use.
    static const std::vector<std::pair<std::uint32_t, FormatoMuestra>>& formatos_conocidos() {
        // 24 bits no tiene nombre propio entre los formatos de la capa: se omite.
        static const std::vector<std::pair<std::uint32_t, FormatoMuestra>> f = {
            {rt::FORMATO_S8, FormatoMuestra::I8},   {rt::FORMATO_S16, FormatoMuestra::I16},
            {rt::FORMATO_S32, FormatoMuestra::I32}, {rt::FORMATO_F32, FormatoMuestra::F32},
            {rt::FORMATO_F64, FormatoMuestra::F64},
        };
        return f;
    }

    // Returns the first device in listing order that is flagged as the default for that direction
    // and has channels in it. A listing failure reads as no default.
    std::optional<DispositivoAudio> defecto(bool salida) {
        auto lista = rt::listar_dispositivos(api_);
        if (!lista) return std::nullopt;
        for (const auto& d : *lista) {
            if (salida && d.defecto_salida && d.canales_salida > 0) return DispositivoAudio{d.nombre};
            if (!salida && d.defecto_entrada && d.canales_entrada > 0) return DispositivoAudio{d.nombre};
        }
        return std::nullopt;
    }

    // Requires an exact name and channels in the requested direction, so an input-only device with
    // the same name is not found for output.
    comun::Resultado<rt::DispositivoRt> buscar(const DispositivoAudio& d, bool salida) {
        auto lista = rt::listar_dispositivos(api_);
        if (!lista) return comun::Fallo(lista.error());
        for (const auto& info : *lista)
            if (info.nombre == d.clave && (salida ? info.canales_salida : info.canales_entrada) > 0) return info;
        return comun::Fallo("el dispositivo \"" + d.clave + "\" no está disponible");
    }

    comun::Resultado<ConfigFlujo> config_defecto(const DispositivoAudio& d, bool salida) {
        auto info = buscar(d, salida);
        if (!info) return comun::Fallo(info.error());
        // Prefers the reported preferred rate; if that is zero it takes the last listed rate, and
        // fails only when both give nothing. For example, preferred 0 with rates {44100, 48000}
        // yields 48000.
        unsigned tasa = info->tasa_preferida;
        if (tasa == 0 && !info->tasas.empty()) tasa = info->tasas.back();
        if (tasa == 0) return comun::Fallo("el dispositivo \"" + d.clave + "\" no indica su frecuencia");
        const unsigned canales = salida ? info->canales_salida : info->canales_entrada;
        return ConfigFlujo{static_cast<std::uint16_t>(std::min<unsigned>(canales, 0xFFFF)), tasa};
    }

    comun::Resultado<std::unique_ptr<FlujoAudio>> construir(const DispositivoAudio& d, ConfigFlujo config, bool salida,
                                                            rt::DatosSalidaRt datos_salida,
                                                            rt::DatosEntradaRt datos_entrada, ErrorFlujo error) {
        // Zero channels or a zero rate are rejected before anything is opened.
        if (config.canales == 0 || config.tasa == 0)
            return comun::Fallo("configuración de stream inválida");
        rt::PeticionFlujoRt p;
        p.api = api_;
        p.dispositivo = d.clave;
        p.salida = salida;
        p.canales = config.canales;
        p.tasa = config.tasa;
        // About 10 ms, clamped to 128..4096 frames: 48000 Hz gives 480 frames, 8000 Hz gives 128,
        // and 768000 Hz gives 4096.
        p.frames_buffer = frames_por_defecto(config.tasa);
        auto flujo = rt::FlujoRt::abrir(p, std::move(datos_salida), std::move(datos_entrada), std::move(error));
        if (!flujo) return comun::Fallo(flujo.error());
        return std::unique_ptr<FlujoAudio>(new FlujoRtAudio(std::move(flujo).valor()));
    }

    rt::ApiSonido api_;
};

}  // namespace

std::shared_ptr<CapaDispositivosAudio> crear_capa_rtaudio(ApiAudio api) { return std::make_shared<CapaRtAudio>(api); }

}  // namespace ridazer::plataforma
