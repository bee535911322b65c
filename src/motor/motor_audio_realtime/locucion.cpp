/*
 * Ducking is a per-frame state machine: bajar and subir restart a quarter-sine ramp of n_ frames,
 * avanzar steps it once per call, and each ramp ends in Abajo at 0.1 or Ninguno at 1. Locucion
 * owns an interleaved stereo buffer, hands out one pair per siguiente call and reports running out
 * exactly once.
 */
#include "motor/motor_audio_realtime/locucion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

namespace {
std::uint64_t cuadros_rampa(double segundos, std::uint32_t tasa) {
    // At 48000 Hz, 0.4 s is 19200 frames. A zero rate would give 0, so the floor of 1 keeps n_
    // positive for the division in avanzar.
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(segundos * tasa));
}
}  // namespace

void Ducking::bajar(std::uint32_t tasa) {
    estado_ = Estado::Bajando;
    i_ = 0;
    n_ = cuadros_rampa(0.4, tasa);
}

void Ducking::subir(std::uint32_t tasa) {
    estado_ = Estado::Subiendo;
    i_ = 0;
    n_ = cuadros_rampa(0.8, tasa);
}

float Ducking::avanzar() {
    constexpr double medio_pi = std::numbers::pi / 2.0;
    switch (estado_) {
        case Estado::Bajando: {
            ++i_;
            if (i_ < n_) {
                // Halfway through the ramp, t = 0.5 gives sin(π/4) ≈ 0.707, so the gain is about
                // 0.364. When i_ reaches n_, the gain is set to exactly 0.1.
                const double t = std::min(1.0, static_cast<double>(i_) / static_cast<double>(n_));
                ganancia_ = static_cast<float>(1.0 - 0.9 * std::sin(t * medio_pi));
            } else {
                estado_ = Estado::Abajo;
                ganancia_ = 0.1f;
            }
            break;
        }
        case Estado::Abajo:
            ganancia_ = 0.1f;
            break;
        case Estado::Subiendo: {
            ++i_;
            if (i_ < n_) {
                const double t = std::min(1.0, static_cast<double>(i_) / static_cast<double>(n_));
                ganancia_ = static_cast<float>(0.1 + 0.9 * std::sin(t * medio_pi));
            } else {
                estado_ = Estado::Ninguno;
                ganancia_ = 1.0f;
            }
            break;
        }
        case Estado::Ninguno:
            ganancia_ = 1.0f;
            break;
    }
    return ganancia_;
}

void Ducking::terminar_rampa() {
    if (estado_ == Estado::Subiendo) {
        estado_ = Estado::Ninguno;
        ganancia_ = 1.0f;
    } else if (estado_ == Estado::Bajando) {
        estado_ = Estado::Abajo;
        ganancia_ = 0.1f;
    }
}

std::vector<float> Locucion::cargar(std::vector<float> muestras) {
    // Swapping hands the old buffer back to the caller, so no memory is freed here.
    std::swap(muestras_, muestras);
    pos_ = 0;
    cargada_ = true;
    return muestras;
}

void Locucion::detener() {
    muestras_.clear();
    pos_ = 0;
    cargada_ = false;
}

bool Locucion::siguiente(float& l, float& r, bool& agotada) {
    agotada = false;
    if (!cargada_) return false;
    // A full pair is required, so an odd trailing sample is never played.
    if (pos_ + 1 < muestras_.size()) {
        // Una muestra no finita suena como silencio.
        l = std::isfinite(muestras_[pos_]) ? muestras_[pos_] : 0.0f;
        r = std::isfinite(muestras_[pos_ + 1]) ? muestras_[pos_ + 1] : 0.0f;
        pos_ += 2;
        return true;
    }
    // Agotada: se marca vacía sin soltar la memoria aquí (se suelta al cargar otra).
    cargada_ = false;
    pos_ = 0;
    agotada = true;
    return false;
}

}  // namespace ridazer::motor
