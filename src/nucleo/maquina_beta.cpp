/*
 * Builds the Beta machine and runs its energy budgets. Ambience is chosen by mode number, and each
 * deck gets spectral buffers with a Hann window and a 10-bit bit-reversal table.
 * cobrar_presupuestos_beta treats cells in two ways: checked cells die below a threshold and are
 * only capped, while charged cells pay a cost and are reset when they cannot. The fader and VU
 * meter recharge by 100 up to ENERGIA_CELULA on every use. Once purged, their latir reports
 * apoptosis.
 */
#include "nucleo/maquina_beta.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::nucleo {

std::string_view nombre_ambiente(AmbienteLounge a) {
    switch (a) {
        case AmbienteLounge::CenaIntima: return "CenaIntima";
        case AmbienteLounge::CoctelLounge: return "CoctelLounge";
        case AmbienteLounge::LateClub: return "LateClub";
        case AmbienteLounge::DegustacionPura: return "DegustacionPura";
    }
    // An enum value outside the listed cases falls back to the DegustacionPura name.
    return "DegustacionPura";
}

AmbienteElegido elegir_ambiente(std::uint8_t modo) {
    switch (modo) {
        case 0: return {AmbienteLounge::CenaIntima, -18.0f};
        case 1: return {AmbienteLounge::CoctelLounge, -15.0f};
        case 2: return {AmbienteLounge::LateClub, -12.5f};
        // Every mode from 3 upward gives DegustacionPura at -16.
        default: return {AmbienteLounge::DegustacionPura, -16.0f};
    }
}

BuffersEspectrales crear_buffers_espectrales() {
    BuffersEspectrales b;
    b.hann.resize(BuffersEspectrales::VENTANA);
    // The window is the periodic form 0.5-0.5cos(2πi/N): w[0] is 0 and w[N/2] is 1.
    for (std::size_t i = 0; i < b.hann.size(); ++i)
        b.hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) /
                                                            double(BuffersEspectrales::VENTANA)));
    b.inversion_bits.resize(BuffersEspectrales::VENTANA);
    for (std::uint64_t i = 0; i < b.inversion_bits.size(); ++i) {
        std::uint64_t r = 0;
        // Reverses the lowest 10 bits of i, so 1 maps to 512 and 3 maps to 768.
        for (unsigned bit = 0; bit < 10; ++bit) r |= ((i >> bit) & 1u) << (9 - bit);
        b.inversion_bits[i] = r;
    }
    b.buffer.assign(BuffersEspectrales::VENTANA, 0.0);
    for (auto& h : b.historias) h.assign(BuffersEspectrales::HISTORIA, 0.0f);
    for (auto& e : b.espectros) e.assign(BuffersEspectrales::BINS, 0.0f);
    for (auto& t : b.trabajo) t.assign(BuffersEspectrales::VENTANA, 0.0f);
    return b;
}

void MaquinaBeta::conmutar_keylock(std::uint8_t d, bool activo) {
    DeckBeta& k = deck(d);
    k.estiramiento.activo = activo;
    k.keylock = activo;
    // Turning keylock on leaves the buffers as they are. Turning it off zeroes the histories,
    // spectra and positions, so the next activation starts from silence.
    if (activo) return;
    for (auto& h : k.estiramiento.historias) std::fill(h.begin(), h.end(), 0.0f);
    for (auto& e : k.estiramiento.espectros) std::fill(e.begin(), e.end(), 0.0f);
    k.estiramiento.posiciones.fill(0);
}

std::unique_ptr<MaquinaBeta> crear_maquina_beta() {
    auto m = std::make_unique<MaquinaBeta>();
    m->deck_a.estiramiento = crear_buffers_espectrales();
    m->deck_b.estiramiento = crear_buffers_espectrales();
    // Automix starts off with a 16-second default, shared through atomics that other threads can
    // hold.
    m->automix = std::make_shared<std::atomic<bool>>(false);
    m->automix_segundos = std::make_shared<std::atomic<std::uint32_t>>(16);
    return m;
}

namespace {

// Una célula que sólo se comprueba y se acota: muere si no alcanza el umbral.
template <class Morir>
void comprobar(std::uint64_t& energia, std::uint64_t umbral, Morir morir) {
    // The energy is never reduced here, only capped: 9 against a threshold of 10 kills the cell,
    // while 9000 is cut to ENERGIA_CELULA.
    if (energia < umbral) morir();
    else energia = std::min(energia, ENERGIA_CELULA);
}

// Una célula a la que se cobra: se reinicia si no alcanza.
template <class Reiniciar>
void cobrar(std::uint64_t& energia, std::uint64_t coste, Reiniciar reiniciar) {
    // A reset leaves the energy as it was: a deck at 5 with cost 8 stops and zeroes its counter
    // but keeps 5.
    if (energia < coste) reiniciar();
    else energia -= coste;
}

}  // namespace

void cobrar_presupuestos_beta(MaquinaBeta& m) {
    // Dead cells are skipped. The isolators have no liveness test, so each tick below 15 zeroes
    // their bands again.
    if (m.ambiente.viva)
        comprobar(m.ambiente.energia, 10, [&] { m.ambiente.viva = false, m.ambiente.ganancia = 1.0f; });
    if (m.crossfader.viva)
        comprobar(m.crossfader.energia, 15, [&] { m.crossfader.viva = false, m.crossfader.posicion = 0.0f; });
    if (m.cue.viva)
        comprobar(m.cue.energia, 12, [&] { m.cue.viva = false, m.cue.cue_a = false, m.cue.cue_b = false; });
    for (CelulaAislador* a : {&m.aislador_a, &m.aislador_b})
        comprobar(a->energia, 15, [&] { a->graves = a->medios = a->agudos = 0.0f, a->bandera = false; });
    cobrar(m.limitador.energia, 10, [&] { m.limitador.bandera = false; });
    // Decks pay every tick whether or not they are alive.
    for (DeckBeta* d : {&m.deck_a, &m.deck_b}) cobrar(d->energia, 8, [&] { d->vivo = false, d->contador = 0; });
    cobrar(m.tercera.energia, 5, [&] { m.tercera.bandera = false; });
}

// ---------------------------------------------------------------------------

std::uint64_t recargar_energia(std::uint64_t energia) {
    // Energy already above the cap is returned unchanged, not cut down.
    if (energia >= ENERGIA_CELULA) return energia;
    return std::min(energia + 100, ENERGIA_CELULA);
}

namespace {

bool consumir_de(std::uint64_t& energia, bool& vivo, std::uint64_t coste) {
    // The recharge comes before the test: 0 becomes 100, so a cost of 150 still kills the cell.
    energia = recargar_energia(energia);
    if (energia < coste) {
        vivo = false;
        return false;
    }
    energia -= coste;
    return true;
}

comun::ResultadoVacio apoptosis() { return comun::Fallo("Célula en apoptosis"); }

// Resta sin pasar de 0 (una recarga por debajo del coste deja 0).
std::uint64_t restar(std::uint64_t energia, std::uint64_t coste) { return energia > coste ? energia - coste : 0; }

}  // namespace

comun::ResultadoVacio FaderMotorizado::latir(float dt) {
    if (!vivo_) return apoptosis();
    // Within 0.001 of the target, the fader snaps there and stops; energy is spent only while it
    // moves.
    if (std::fabs(objetivo - posicion) > 0.001f) {
        // The update is a spring pulling with 25 times the error, with viscosity scaling the
        // velocity on every step.
        velocidad = ((objetivo - posicion) * 25.0f * dt + velocidad) * viscosidad;
        posicion += velocidad * dt;
        // Moving costs 5 after the recharge (0 becomes 100, then 95). It never kills the fader;
        // only consumir and purgar do.
        energia_ = restar(recargar_energia(energia_), 5);
    } else {
        posicion = objetivo;
        velocidad = 0.0f;
    }
    return {};
}

bool FaderMotorizado::consumir(std::uint64_t coste) { return consumir_de(energia_, vivo_, coste); }

void FaderMotorizado::purgar() {
    // After a purge, every latir returns the apoptosis failure.
    energia_ = 0;
    vivo_ = false;
}

comun::ResultadoVacio VumetroBalistico::latir(float dt) {
    if (!vivo_) return apoptosis();
    // A long stall steps as at most 0.05 s, which keeps the integration from overshooting.
    dt = std::clamp(dt, 0.001f, 0.05f);
    // The needle follows a damped spring with damping 29.34 and stiffness 324.
    velocidad += (-29.34f * velocidad + (objetivo - aguja) * 324.0f) * dt;
    // The needle stays within 0 to 1.25, allowing a quarter over full scale.
    aguja = std::clamp(aguja + velocidad * dt, 0.0f, 1.25f);
    energia_ = restar(recargar_energia(energia_), 2);
    return {};
}

bool VumetroBalistico::consumir(std::uint64_t coste) { return consumir_de(energia_, vivo_, coste); }

void VumetroBalistico::purgar() {
    energia_ = 0;
    vivo_ = false;
}

}  // namespace ridazer::nucleo
