/*
 * Stands in for the decoder-fed sample store in tests. MuestrasEnVector keeps an interleaved
 * stereo vector but exposes only the prefix held in an atomic counter, which a test advances with
 * decodificar_hasta or completar as a background decoder would. rampa_estereo fills predictable
 * ramp values, and datos_con wraps any samples in a DatosPistaMotor with a fixed path and the
 * given rate, offset, duration, lossy flag and gain.
 */
#pragma once
// Muestras de pista para pruebas: un vector estéreo intercalado cuya parte
// "decodificada" y bandera de completa se mueven a mano, como lo haría el
// decodificador de fondo.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "motor/motor_audio_realtime/pista_motor.h"

namespace prueba {

class MuestrasEnVector : public ridazer::motor::MuestrasPista {
public:
    explicit MuestrasEnVector(std::vector<float> m, bool completa = true)
        : m_(std::move(m)), decodificadas_(completa ? m_.size() : 0), completa_(completa) {}
    bool completa() const override { return completa_.load(std::memory_order_acquire); }
    std::uint64_t decodificadas() const override { return decodificadas_.load(std::memory_order_acquire); }
    // Copies only within the decoded prefix: with 100 decoded, desde 90 and 32 slots, k = min(10,
    // 32) = 10; desde at or past the count returns 0 and touches nothing.
    std::size_t copiar(std::uint64_t desde, std::span<float> destino) const override {
        const std::uint64_t n = decodificadas();
        if (desde >= n) return 0;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - desde, destino.size()));
        std::memcpy(destino.data(), m_.data() + desde, k * sizeof(float));
        ++copias;
        return k;
    }
    void decodificar_hasta(std::uint64_t n) { decodificadas_.store(std::min<std::uint64_t>(n, m_.size())); }
    // The count is stored before the flag, so a reader whose acquire load sees completa() true
    // also sees the full count.
    void completar() {
        decodificadas_.store(m_.size());
        completa_.store(true);
    }
    const std::vector<float>& todas() const { return m_; }
    // Counts the copiar calls that got past the decoded-count check.
    mutable std::size_t copias = 0;

private:
    std::vector<float> m_;
    std::atomic<std::uint64_t> decodificadas_;
    std::atomic<bool> completa_;
};

// Una pista de `cuadros` cuadros cuyo valor en el cuadro k es (k, −k) escalados.
inline std::vector<float> rampa_estereo(std::size_t cuadros, float escala = 1e-5f) {
    std::vector<float> v(2 * cuadros);
    for (std::size_t k = 0; k < cuadros; ++k) {
        v[2 * k] = static_cast<float>(k) * escala;
        v[2 * k + 1] = -static_cast<float>(k) * escala;
    }
    return v;
}

inline ridazer::motor::DatosPistaMotor datos_con(std::shared_ptr<const ridazer::motor::MuestrasPista> m,
                                                 std::uint32_t tasa, double offset = 0.0, double duracion = 0.0,
                                                 bool lossy = false, float ganancia = 1.0f) {
    ridazer::motor::DatosPistaMotor d;
    d.ruta = "/musica/prueba.flac";
    d.tasa = tasa;
    d.offset_segundos = offset;
    d.duracion_segundos = duracion;
    d.lossy = lossy;
    d.ganancia_sonoridad = ganancia;
    d.muestras = std::move(m);
    return d;
}

}  // namespace prueba
