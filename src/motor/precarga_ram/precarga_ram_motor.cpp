/*
 * Adapts a PistaEnRam to the engine's types: a MuestrasPista wrapper that forwards reads to the
 * shared sample store, a DatosPistaMotor snapshot of the track's fields, and a loader that hands
 * the result over in a shared_ptr.
 */
#include "motor/precarga_ram/precarga_ram_motor.h"

namespace ridazer::motor {

namespace {

// Holds the store by shared_ptr, so the samples stay alive while a deck reads them, even after the
// PistaEnRam is gone.
class MuestrasEnRamParaMotor final : public MuestrasPista {
public:
    explicit MuestrasEnRamParaMotor(std::shared_ptr<MuestrasEnRam> m) : m_(std::move(m)) {}
    bool completa() const override { return m_->completa(); }
    std::uint64_t decodificadas() const override { return m_->decodificadas(); }
    std::size_t copiar(std::uint64_t desde, std::span<float> destino) const override {
        return m_->copiar(desde, destino.data(), destino.size());
    }

private:
    std::shared_ptr<MuestrasEnRam> m_;
};

}  // namespace

std::shared_ptr<const MuestrasPista> muestras_para_motor(const PistaEnRam& pista) {
    return std::make_shared<MuestrasEnRamParaMotor>(pista.muestras);
}

DatosPistaMotor datos_motor_de_pista(const PistaEnRam& pista) {
    DatosPistaMotor d;
    d.ruta = pista.ruta;
    d.tasa = pista.frecuencia_muestreo;
    d.offset_segundos = pista.offset_segundos;
    // Taken at this moment, so for a track still decoding a later call can give a longer duration.
    d.duracion_segundos = segundos_en_ram(&pista);
    d.lossy = pista.con_perdida;
    d.ganancia_sonoridad = pista.ganancia;
    d.tamano_mb = pista.tamano_mb;
    d.sonoridad_db = pista.sonoridad_db;
    d.muestras = muestras_para_motor(pista);
    return d;
}

comun::Resultado<std::shared_ptr<PistaEnRam>> precargar_compartida(const std::string& ruta, double offset_segundos,
                                                                   double duracion_conocida) {
    auto r = precargar_en_ram(ruta, offset_segundos, duracion_conocida);
    // On failure only the error is forwarded; on success the track is moved into the new shared
    // object.
    if (!r.ok()) return comun::Fallo(r.error());
    return std::make_shared<PistaEnRam>(std::move(r).valor());
}

}  // namespace ridazer::motor
