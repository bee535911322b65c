/*
 * Rewrites a track's interleaved stereo RAM samples in resumable jobs: fade in and out,
 * per-channel phase inversion, peak normalization and DC offset removal. Each factory records how
 * many samples were decoded at that moment, sets the operation's fields and calls empezar_fase(0).
 * avanzar walks [pos_, fin_) in even-sized spans taken from tramo, and at the end of each phase
 * decides whether a second phase runs. Normalization and DC removal measure in phase 0 and write
 * in phase 1; a fade covers its fade-in range in phase 0 and its fade-out range in phase 1;
 * inversion has a single phase. completar drives avanzar to the end, and the one-shot functions
 * run that inside reescribir.
 */
#include "motor/precarga_ram/digicom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "motor/precarga_ram/precarga_ram.h"

namespace ridazer::motor {

namespace {
// Negative or NaN input gives 0, and values past the 64-bit range saturate to the maximum.
std::uint64_t saturado(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}
}  // namespace

// ------------------------------------------------------------------ el trabajo

TrabajoDigicom TrabajoDigicom::fundido(MuestrasEnRam& m, std::uint32_t tasa, float entrada_s, float salida_s) {
    // En RAM cada cuadro son dos muestras (también en fuentes de uno o de más
    // de dos canales): el fundido cuenta cuadros estéreo.
    TrabajoDigicom t;
    t.m_ = &m;
    t.op_ = Operacion::Fundido;
    t.n_ = m.decodificadas();
    t.cuadros_ = t.n_ / 2;
    // Seconds become frames, capped at the track's decoded length; e.g. 1.5 s at 44100 Hz is 66150
    // frames, cut to 40000 if only that many frames are decoded.
    t.a_ = std::min(saturado(double(entrada_s) * double(tasa)), t.cuadros_);
    t.b_ = std::min(saturado(double(salida_s) * double(tasa)), t.cuadros_);
    t.empezar_fase(0);
    return t;
}

TrabajoDigicom TrabajoDigicom::inversion(MuestrasEnRam& m, bool izquierdo, bool derecho) {
    TrabajoDigicom t;
    // With neither channel chosen, the default job is returned: already finished and with no
    // buffer.
    if (!izquierdo && !derecho) return t;
    t.m_ = &m;
    t.op_ = Operacion::InvertirFase;
    t.n_ = m.decodificadas();
    t.izquierdo_ = izquierdo;
    t.derecho_ = derecho;
    t.empezar_fase(0);
    return t;
}

TrabajoDigicom TrabajoDigicom::normalizacion(MuestrasEnRam& m) {
    TrabajoDigicom t;
    t.m_ = &m;
    t.op_ = Operacion::Normalizar;
    t.n_ = m.decodificadas();
    t.empezar_fase(0);
    return t;
}

TrabajoDigicom TrabajoDigicom::quitar_dc(MuestrasEnRam& m) {
    TrabajoDigicom t;
    t.m_ = &m;
    t.op_ = Operacion::QuitarDc;
    // Rounded down to whole frames so that the sums cover equal pairs; zero samples give a
    // finished job, which also keeps the mean from dividing by zero.
    t.n_ = m.decodificadas() / 2 * 2;
    if (t.n_ == 0) return TrabajoDigicom{};
    t.empezar_fase(0);
    return t;
}

TrabajoDigicom::Operacion TrabajoDigicom::operacion_de(std::string_view nombre) {
    if (nombre == "fade") return Operacion::Fundido;
    if (nombre == "dc_offset") return Operacion::QuitarDc;
    if (nombre == "normalizar") return Operacion::Normalizar;
    if (nombre == "invertir_fase") return Operacion::InvertirFase;
    return Operacion::Ninguna;
}

TrabajoDigicom TrabajoDigicom::de_operacion(PistaEnRam& pista, Operacion op) {
    MuestrasEnRam& m = *pista.muestras;
    switch (op) {
        case Operacion::Fundido: return fundido(m, pista.frecuencia_muestreo, 1.5f, 2.0f);
        case Operacion::QuitarDc: return quitar_dc(m);
        case Operacion::Normalizar: return normalizacion(m);
        case Operacion::InvertirFase: return inversion(m, false, true);
        case Operacion::Ninguna: break;
    }
    return TrabajoDigicom{};
}

TrabajoDigicom TrabajoDigicom::por_nombre(PistaEnRam& pista, std::string_view operacion) {
    return de_operacion(pista, operacion_de(operacion));
}

void TrabajoDigicom::empezar_fase(int fase) {
    fase_ = fase;
    // La fase que escribe: el fundido y la inversión desde el principio; la
    // normalización y el DC tras medir (una pista ya a pico 1 queda intacta).
    const bool escribe = op_ == Operacion::Fundido || op_ == Operacion::InvertirFase || fase == 1;
    // Measuring phases only read, so a normalization that stops after measuring never marks the
    // buffer as rewritten.
    if (escribe && m_) m_->marcar_reescrita();
    switch (op_) {
        case Operacion::Fundido:
            // Sólo los primeros `a` y los últimos `b` cuadros cambian.
            if (fase == 0) {
                pos_ = 0;
                fin_ = 2 * a_;
            } else {
                // Starting at whichever index is later stops overlapping ranges from being
                // processed twice; e.g. 100 frames with a_ = b_ = 60 give phase 0 the samples
                // [0,120) and phase 1 the samples [120,200), and frames 40–59 already received
                // both factors in phase 0.
                pos_ = std::max(2 * a_, 2 * (cuadros_ - b_));
                fin_ = 2 * cuadros_;
            }
            break;
        default:
            pos_ = 0;
            fin_ = n_;
            break;
    }
}

bool TrabajoDigicom::avanzar(std::uint64_t presupuesto) {
    while (op_ != Operacion::Ninguna && presupuesto > 0) {
        if (pos_ >= fin_) {
            // Fin de una fase: lo que decide la siguiente.
            if (op_ == Operacion::Fundido && fase_ == 0) {
                empezar_fase(1);
            } else if (op_ == Operacion::Normalizar && fase_ == 0) {
                // A peak not above 0.0001, or one within 0.002 of 1, ends the job without writing;
                // otherwise, e.g., a peak of 0.5 gives a scale of 2.
                if (!(pico_ > 0.0001f) || !(std::fabs(pico_ - 1.0f) > 0.002f)) {
                    op_ = Operacion::Ninguna;
                    break;
                }
                escala_ = 1.0f / pico_;
                empezar_fase(1);
            } else if (op_ == Operacion::QuitarDc && fase_ == 0) {
                const double pares = double(n_ / 2);
                media_i_ = static_cast<float>(suma_i_ / pares);
                media_d_ = static_cast<float>(suma_d_ / pares);
                empezar_fase(1);
            } else {
                op_ = Operacion::Ninguna;
            }
            continue;
        }
        // Los tramos empiezan y acaban en cuadro entero (índice par).
        const std::uint64_t paso = std::max<std::uint64_t>(presupuesto, 2) & ~std::uint64_t{1};
        // The last span of a phase is cut off at fin_.
        std::span<float> t = m_->tramo(pos_, paso >= fin_ - pos_ ? fin_ : pos_ + paso);
        if (t.empty()) {  // nada publicado ahí: no debería pasar (se trabaja sobre lo ya publicado)
            op_ = Operacion::Ninguna;
            break;
        }
        float* p = t.data();
        const std::size_t n = t.size();
        const std::uint64_t inicio = pos_;
        switch (op_) {
            case Operacion::Fundido:
                for (std::size_t k = 0; k < n; ++k) {
                    const std::uint64_t cuadro = (inicio + k) / 2;
                    if (cuadro >= cuadros_) break;
                    // Fade-in gain is cuadro/a_ and fade-out gain is desde_final/b_, so the first
                    // and last frames become 0; with a_ = 4, frames 0–3 get 0, 0.25, 0.5 and 0.75,
                    // the same factor for both samples of a frame.
                    if (cuadro < a_) p[k] *= static_cast<float>(cuadro) / static_cast<float>(a_);
                    const std::uint64_t desde_final = cuadros_ - 1 - cuadro;
                    if (desde_final < b_) p[k] *= static_cast<float>(desde_final) / static_cast<float>(b_);
                }
                break;
            case Operacion::InvertirFase: {
                const std::size_t pares = n & ~std::size_t{1};
                for (std::size_t k = 0; k < pares; k += 2) {
                    if (izquierdo_) p[k] = -p[k];
                    if (derecho_) p[k + 1] = -p[k + 1];
                }
                break;
            }
            case Operacion::Normalizar:
                if (fase_ == 0) {
                    for (std::size_t k = 0; k < n; ++k) pico_ = std::max(pico_, std::fabs(p[k]));
                } else {
                    for (std::size_t k = 0; k < n; ++k) p[k] *= escala_;
                }
                break;
            case Operacion::QuitarDc:
                if (fase_ == 0) {
                    for (std::size_t k = 0; k + 1 < n; k += 2) {
                        suma_i_ += p[k];
                        suma_d_ += p[k + 1];
                    }
                } else {
                    for (std::size_t k = 0; k + 1 < n; k += 2) {
                        p[k] -= media_i_;
                        p[k + 1] -= media_d_;
                    }
                }
                break;
            case Operacion::Ninguna: break;
        }
        pos_ += n;
        // The budget never goes below zero, even when a 2-sample span exceeded a budget of 1.
        presupuesto -= std::min<std::uint64_t>(presupuesto, n);
    }
    return op_ == Operacion::Ninguna;
}

void TrabajoDigicom::completar() {
    // With the largest budget, one call normally finishes the job; the loop keeps calling until
    // avanzar reports it done.
    while (!avanzar(std::numeric_limits<std::uint64_t>::max())) {
    }
}

// ------------------------------------------------------------------ de una pasada

void aplicar_fundido(PistaEnRam& pista, float entrada_s, float salida_s) {
    // The job runs inside reescribir's callback and reaches the samples through pista.muestras;
    // the view argument is not used.
    pista.muestras->reescribir([&](const MuestrasEnRam::VistaReescritura&) {
        TrabajoDigicom::fundido(*pista.muestras, pista.frecuencia_muestreo, entrada_s, salida_s).completar();
    });
}

void invertir_fase(PistaEnRam& pista, bool izquierdo, bool derecho) {
    pista.muestras->reescribir([&](const MuestrasEnRam::VistaReescritura&) {
        TrabajoDigicom::inversion(*pista.muestras, izquierdo, derecho).completar();
    });
}

void normalizar_pista(PistaEnRam& pista) {
    pista.muestras->reescribir(
        [&](const MuestrasEnRam::VistaReescritura&) { TrabajoDigicom::normalizacion(*pista.muestras).completar(); });
}

void quitar_dc_offset(PistaEnRam& pista) {
    pista.muestras->reescribir(
        [&](const MuestrasEnRam::VistaReescritura&) { TrabajoDigicom::quitar_dc(*pista.muestras).completar(); });
}

// An unknown name yields an already finished job, so the callback changes nothing.
void aplicar_operacion_digicom(PistaEnRam& pista, std::string_view operacion) {
    pista.muestras->reescribir(
        [&](const MuestrasEnRam::VistaReescritura&) { TrabajoDigicom::por_nombre(pista, operacion).completar(); });
}

}  // namespace ridazer::motor
