/*
 * A pass-through audio-device layer: it wraps another layer given at construction, and each
 * overridden method forwards its arguments to that layer and returns its result unchanged. Test
 * layers derive from it and override only the calls they need to alter, while every other call
 * still reaches the wrapped layer.
 */
#pragma once
// Una capa de dispositivos de audio que pasa cada llamada a otra: las capas de
// prueba que sólo cambian una o dos cosas (qué dispositivos se ven, cuánto
// tarda un stream en abrirse) heredan de ella y redefinen sólo eso.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/capa_dispositivos_audio.h"

namespace ridazer::pruebas {

class CapaDelegada : public plataforma::CapaDispositivosAudio {
public:
    // The wrapped layer must be non-null, because every forwarding method dereferences it without
    // checking.
    explicit CapaDelegada(std::shared_ptr<plataforma::CapaDispositivosAudio> real) : real_(std::move(real)) {}

    std::optional<plataforma::DispositivoAudio> salida_defecto() override { return real_->salida_defecto(); }
    std::optional<plataforma::DispositivoAudio> entrada_defecto() override { return real_->entrada_defecto(); }
    comun::Resultado<std::vector<plataforma::DispositivoAudio>> dispositivos_salida() override {
        return real_->dispositivos_salida();
    }
    comun::Resultado<std::string> nombre(const plataforma::DispositivoAudio& d) override { return real_->nombre(d); }
    comun::Resultado<std::vector<plataforma::ConfigSoportada>> configuraciones_salida(
        const plataforma::DispositivoAudio& d) override {
        return real_->configuraciones_salida(d);
    }
    comun::Resultado<plataforma::ConfigFlujo> config_salida_defecto(const plataforma::DispositivoAudio& d) override {
        return real_->config_salida_defecto(d);
    }
    comun::Resultado<plataforma::ConfigFlujo> config_entrada_defecto(const plataforma::DispositivoAudio& d) override {
        return real_->config_entrada_defecto(d);
    }
    // The data and error callbacks are moved into the wrapped layer, so the stream it builds owns
    // them.
    comun::Resultado<std::unique_ptr<plataforma::FlujoAudio>> construir_salida(const plataforma::DispositivoAudio& d,
                                                                               plataforma::ConfigFlujo c,
                                                                               plataforma::DatosSalida datos,
                                                                               plataforma::ErrorFlujo e) override {
        return real_->construir_salida(d, c, std::move(datos), std::move(e));
    }
    comun::Resultado<std::unique_ptr<plataforma::FlujoAudio>> construir_entrada(
        const plataforma::DispositivoAudio& d, plataforma::ConfigFlujo c, plataforma::DatosEntrada datos,
        plataforma::ErrorFlujo e) override {
        return real_->construir_entrada(d, c, std::move(datos), std::move(e));
    }

protected:
    // Protected so a derived test layer can call through to the wrapped layer from inside its own
    // overrides.
    std::shared_ptr<plataforma::CapaDispositivosAudio> real_;
};

}  // namespace ridazer::pruebas
