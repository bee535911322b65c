#pragma once
// Capa de dispositivos falsa para las pruebas: dispositivos declarados a mano,
// fallos a pedido y streams que sólo llaman a su función de datos cuando la
// prueba lo pide, en el hilo de la prueba.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/capa_dispositivos_audio.h"

namespace ridazer::pruebas {

using namespace ridazer::plataforma;

// Output default starts as stereo at 48000 while the input default starts empty, so
// config_entrada_defecto fails unless a test sets it.
struct DispositivoFalso {
    DispositivoFalso(std::string n, std::vector<ConfigSoportada> c = {}) : nombre(std::move(n)), configs(std::move(c)) {}
    std::string nombre;
    std::vector<ConfigSoportada> configs;
    std::optional<ConfigFlujo> defecto = ConfigFlujo{2, 48000};
    bool falla_nombre = false;
    bool falla_configs = false;
    bool entrada = false;  // además de salida, entrada (o sólo entrada si !salida)
    bool salida = true;
    std::optional<ConfigFlujo> defecto_entrada;
    std::vector<std::uint32_t> tasas_rechazadas;  // construir un stream a una de ellas falla
};

// Builds one entry per rate, with the rate in both of its rate fields; for example {44100, 48000}
// gives two stereo F32 entries.
inline std::vector<ConfigSoportada> configs_de(std::vector<std::uint32_t> tasas, std::uint16_t canales = 2,
                                               FormatoMuestra formato = FormatoMuestra::F32) {
    std::vector<ConfigSoportada> r;
    for (auto t : tasas) r.push_back({canales, t, t, formato});
    return r;
}

struct RegistroFalso {
    std::vector<std::string> eventos;  // "construir:N:<disp>:<canales>x<tasa>", "arrancar:N", "pausar:N", "soltar:N"
    int siguiente = 0;
};

class FlujoFalso;

struct EstadoCapaFalsa {
    RegistroFalso registro;
    // Non-owning pointers, added by each stream's constructor and erased by its destructor; the
    // map keeps them in ascending id order.
    std::map<int, FlujoFalso*> vivos;
};

class FlujoFalso final : public FlujoAudio {
public:
    FlujoFalso(std::shared_ptr<EstadoCapaFalsa> estado, int id_flujo, std::string nombre_dispositivo,
               ConfigFlujo config, DatosSalida salida, DatosEntrada entrada, ErrorFlujo error, bool falla_arrancar)
        : id(id_flujo),
          dispositivo(std::move(nombre_dispositivo)),
          estado_(std::move(estado)),
          config_(config),
          salida_(std::move(salida)),
          entrada_(std::move(entrada)),
          error_(std::move(error)),
          falla_arrancar_(falla_arrancar) {
        estado_->vivos[id] = this;
    }
    ~FlujoFalso() override {
        // Logs the release before leaving vivos; the shared_ptr keeps the registry usable even if
        // the layer is already gone.
        estado_->registro.eventos.push_back("soltar:" + std::to_string(id));
        estado_->vivos.erase(id);
    }
    comun::ResultadoVacio arrancar() override {
        estado_->registro.eventos.push_back("arrancar:" + std::to_string(id));
        // The start is logged even when it is refused, and corriendo stays false, so later servir
        // calls leave the buffer untouched.
        if (falla_arrancar_) return comun::Fallo("arranque denegado");
        corriendo = true;
        return {};
    }
    void pausar() override {
        estado_->registro.eventos.push_back("pausar:" + std::to_string(id));
        corriendo = false;
    }
    ConfigFlujo config() const override { return config_; }

    // Una llamada de datos de salida de `frames` frames (sólo si corre).
    std::vector<float> servir(std::size_t frames) {
        // Prefilled with -9.0 so any sample the callback did not write stands out; 256 stereo
        // frames give 512 floats.
        std::vector<float> b(frames * config_.canales, -9.0f);
        // Input streams carry no output callback, so on them this only returns the sentinel
        // buffer.
        if (corriendo && salida_) salida_(std::span<float>(b));
        return b;
    }
    // Una llamada de datos de salida sobre un búfer de quien llama: entre la
    // entrada y la salida sólo corre la función de datos (la de la prueba).
    void servir_en(std::span<float> b) {
        if (corriendo && salida_) salida_(b);
    }
    // Una llamada de datos de entrada.
    void capturar(const std::vector<float>& muestras) {
        if (corriendo && entrada_) entrada_(std::span<const float>(muestras));
    }
    void fallar(const std::string& texto) {
        if (error_) error_(texto);
    }

    const int id;
    const std::string dispositivo;
    // Public so a test can stop or resume delivery without going through pausar and its logged
    // event.
    bool corriendo = false;

private:
    std::shared_ptr<EstadoCapaFalsa> estado_;
    ConfigFlujo config_;
    DatosSalida salida_;
    DatosEntrada entrada_;
    ErrorFlujo error_;
    bool falla_arrancar_;
};

class CapaFalsa final : public CapaDispositivosAudio {
public:
    std::vector<DispositivoFalso> dispositivos;
    std::optional<std::string> defecto_salida;
    std::optional<std::string> defecto_entrada;
    bool falla_listado = false;
    std::optional<std::string> falla_construir;   // texto del error al construir
    bool falla_arrancar = false;
    // Shared with every stream built, so the registry outlives whichever of the two is destroyed
    // last.
    std::shared_ptr<EstadoCapaFalsa> estado = std::make_shared<EstadoCapaFalsa>();

    std::vector<std::string>& eventos() { return estado->registro.eventos; }
    FlujoFalso* flujo(int id) {
        auto it = estado->vivos.find(id);
        return it == estado->vivos.end() ? nullptr : it->second;
    }
    // El stream vivo construido sobre `dispositivo` más reciente.
    FlujoFalso* flujo_en(const std::string& dispositivo) {
        FlujoFalso* r = nullptr;
        for (auto& [id, f] : estado->vivos)
            if (f->dispositivo == dispositivo) r = f;
        return r;
    }
    std::size_t vivos() const { return estado->vivos.size(); }

    std::optional<DispositivoAudio> salida_defecto() override {
        // The default may name a device absent from the list; later queries on it then fail.
        if (!defecto_salida) return std::nullopt;
        return DispositivoAudio{*defecto_salida};
    }
    std::optional<DispositivoAudio> entrada_defecto() override {
        if (!defecto_entrada) return std::nullopt;
        return DispositivoAudio{*defecto_entrada};
    }
    comun::Resultado<std::vector<DispositivoAudio>> dispositivos_salida() override {
        // Devices flagged input-only are left out of this listing.
        if (falla_listado) return comun::Fallo("listado denegado");
        std::vector<DispositivoAudio> r;
        for (auto& d : dispositivos)
            if (d.salida) r.push_back({d.nombre});
        return r;
    }
    comun::Resultado<std::string> nombre(const DispositivoAudio& d) override {
        auto* f = buscar(d);
        // An unknown device and a forced name failure give the same error.
        if (!f || f->falla_nombre) return comun::Fallo("nombre ilegible");
        return f->nombre;
    }
    comun::Resultado<std::vector<ConfigSoportada>> configuraciones_salida(const DispositivoAudio& d) override {
        auto* f = buscar(d);
        if (!f || f->falla_configs) return comun::Fallo("configuraciones ilegibles");
        return f->configs;
    }
    comun::Resultado<ConfigFlujo> config_salida_defecto(const DispositivoAudio& d) override {
        auto* f = buscar(d);
        if (!f || !f->defecto) return comun::Fallo("sin configuración por defecto");
        return *f->defecto;
    }
    comun::Resultado<ConfigFlujo> config_entrada_defecto(const DispositivoAudio& d) override {
        auto* f = buscar(d);
        if (!f || !f->defecto_entrada) return comun::Fallo("config de entrada ilegible");
        return *f->defecto_entrada;
    }
    comun::Resultado<std::unique_ptr<FlujoAudio>> construir_salida(const DispositivoAudio& d, ConfigFlujo c,
                                                                   DatosSalida datos, ErrorFlujo error) override {
        // Output and input builds share one path, each passing an empty callback for the other
        // direction.
        return construir(d, c, std::move(datos), nullptr, std::move(error));
    }
    comun::Resultado<std::unique_ptr<FlujoAudio>> construir_entrada(const DispositivoAudio& d, ConfigFlujo c,
                                                                    DatosEntrada datos, ErrorFlujo error) override {
        return construir(d, c, nullptr, std::move(datos), std::move(error));
    }

private:
    DispositivoFalso* buscar(const DispositivoAudio& d) {
        for (auto& f : dispositivos)
            if (f.nombre == d.clave) return &f;
        return nullptr;
    }
    comun::Resultado<std::unique_ptr<FlujoAudio>> construir(const DispositivoAudio& d, ConfigFlujo c,
                                                            DatosSalida salida, DatosEntrada entrada,
                                                            ErrorFlujo error) {
        // The id is taken and the event logged before any failure check. A refused first attempt
        // still records construir:0, and the next stream built gets id 1.
        const int id = estado->registro.siguiente++;
        estado->registro.eventos.push_back("construir:" + std::to_string(id) + ":" + d.clave + ":" +
                                           std::to_string(c.canales) + "x" + std::to_string(c.tasa));
        // Checked before the device lookup, so this text is returned even for devices not in the
        // list.
        if (falla_construir) return comun::Fallo(*falla_construir);
        auto* f = buscar(d);
        if (!f) return comun::Fallo("dispositivo ausente");
        for (std::uint32_t t : f->tasas_rechazadas)
            if (t == c.tasa) return comun::Fallo("frecuencia no admitida");
        // The start-failure flag is copied now, so changing falla_arrancar later affects only
        // streams built afterwards.
        return std::unique_ptr<FlujoAudio>(new FlujoFalso(estado, id, d.clave, c, std::move(salida),
                                                          std::move(entrada), std::move(error), falla_arrancar));
    }
};

}  // namespace ridazer::pruebas
