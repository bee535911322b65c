/*
 * Sanitizes the fields of incoming motor commands in place and derives from message values a pitch
 * ratio, a one-knob deck filter and the reverb room parameters. The three clamp helpers differ
 * only in what NaN becomes: the lower bound, NaN itself, or 0 dB. limitar visits the command's
 * variant with a merged set of lambdas, and any alternative without its own lambda reaches the
 * generic one and is left as it came.
 */
#include "motor/motor_audio_realtime/leyes_mensajes.h"

#include <algorithm>
#include <cmath>

namespace ridazer::motor {

namespace {

// Recorte en el que NaN pasa al límite inferior.
float recortar(float v, float lo, float hi) {
    // This check is needed because std::clamp returns NaN unchanged, since every comparison with
    // it is false.
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}
// Recorte que deja pasar NaN.
float recortar_o_nan(float v, float lo, float hi) { return std::isnan(v) ? v : std::clamp(v, lo, hi); }
// Ganancia en dB de un mensaje: NaN es 0 dB (sin cambio).
float recortar_db(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, DB_MINIMO_MENSAJE, DB_MAXIMO_MENSAJE);
}

// Sobrecarga inherits every lambda's call operator so one object can visit all alternatives; the
// deduction guide below lets the braced lambdas fix F.
template <class... F>
struct Sobrecarga : F... { using F::operator()...; };
template <class... F>
Sobrecarga(F...) -> Sobrecarga<F...>;

}  // namespace

void limitar(mensajes::ComandoMotor& comando) {
    using C = mensajes::ComandoMotor;
    std::visit(Sobrecarga{
                   // En estos tres un NaN pasa tal cual: la etapa lo ignora y
                   // queda como estaba.
                   [](C::FxVocal& m) {
                       m.reverb = recortar_o_nan(m.reverb, 0.0f, 1.0f);
                       m.delay_ms = recortar_o_nan(m.delay_ms, 10.0f, 1000.0f);
                       m.feedback = recortar_o_nan(m.feedback, 0.0f, 0.85f);
                   },
                   [](C::Volumen& m) { m.valor = recortar(m.valor, 0.0f, 1.0f); },
                   [](C::ConvolucionIr& m) { if (m.perfil >= 5) m.perfil = 0; },
                   [](C::RecintoFdn& m) { if (m.preset < 1 || m.preset > 6) m.preset = 0; },
                   [](C::ModoResampling& m) { if (m.modo != 1 && m.modo != 2) m.modo = 0; },
                   [](C::Crossfader& m) { m.valor = recortar(m.valor, 0.0f, 1.0f); },
                   [](C::FaderCanal& m) { m.valor = recortar(m.valor, 0.0f, 1.0f); },
                   [](C::TopologiaSala& m) { m.vol_zona_b = recortar_o_nan(m.vol_zona_b, 0.0f, 2.0f); },
                   [](C::ModoEspacial& m) { if (m.modo >= 5) m.modo = 0; },
                   [](C::ParametrosEspaciales& m) {
                       m.angulo = recortar_o_nan(m.angulo, 10.0f, 90.0f);
                       m.distancia = recortar_o_nan(m.distancia, 0.5f, 6.0f);
                       m.gamma = recortar_o_nan(m.gamma, 2.0f, 12.0f);
                   },
                   [](C::ConfigurarCue& m) {
                       m.volumen = recortar(m.volumen, 0.0f, 2.0f);
                       m.mezcla = recortar(m.mezcla, 0.0f, 1.0f);
                   },
                   [](C::IsoladorDeck& m) {
                       m.graves = recortar_db(m.graves);
                       m.medios = recortar_db(m.medios);
                       m.agudos = recortar_db(m.agudos);
                   },
                   // Una ganancia no finita deja la banda como estaba: pasa tal cual.
                   [](C::BandaEq& m) {
                       // Unlike IsoladorDeck, infinities are also left as they are here, whereas
                       // recortar_db would turn +inf into 24 dB.
                       if (std::isfinite(m.ganancia)) m.ganancia = recortar_db(m.ganancia);
                   },
                   [](C::FiltroFxDeck& m) { m.valor = std::isnan(m.valor) ? 0.0f : std::clamp(m.valor, -1.0f, 1.0f); },
                   [](auto&) {},
               },
               comando.v);
}

double razon_pitch(float porcentaje) {
    // This is computed in double so the float percentage is kept exactly. For example, +8 gives
    // 1.08 and −60 gives 0.4, which is clamped to 0.5; an infinite percentage clamps to 0.5 or
    // 2.0.
    const double r = 1.0 + static_cast<double>(porcentaje) / 100.0;
    if (std::isnan(r)) return 1.0;
    return std::clamp(r, 0.5, 2.0);
}

FiltroFx filtro_fx_deck(float valor) {
    FiltroFx f;
    const double v = valor;
    // The negated test also catches NaN, whose comparison is false, and returns the default
    // Apagado at 0 Hz.
    if (!(std::fabs(v) >= 0.04)) return f;  // también NaN
    if (v < -0.04) {
        f.tipo = FiltroFx::Tipo::PasoBajo;
        // This is an exponential sweep down from 18 kHz: v = −0.5 gives 18000/√90 ≈ 1897 Hz, and v
        // ≤ −1 gives 200 Hz.
        f.frecuencia = 18000.0 * std::pow(1.0 / 90.0, std::min(1.0, std::fabs(v)));
    } else {
        f.tipo = FiltroFx::Tipo::PasoAlto;
        // This is an exponential sweep up from 20 Hz: v = 0.5 gives about 283 Hz, and v = 1 gives
        // 4000 Hz.
        f.frecuencia = 20.0 * std::pow(200.0, std::clamp(v, 0.0, 1.0));
    }
    return f;
}

ParametrosRecinto parametros_recinto(const mensajes::ComandoMotor::RecintoFdn& r) {
    ParametrosRecinto p;
    p.preset = (r.preset >= 1 && r.preset <= 6) ? r.preset : 0;
    // Each optional is filled only by a finite value in its range; NaN, infinity or rt60 ≤ 0.05
    // leaves it empty.
    if (std::isfinite(r.rt60) && r.rt60 > 0.05f) p.rt60 = r.rt60;
    if (std::isfinite(r.mix) && r.mix >= 0.0f) p.mix = r.mix;
    if (std::isfinite(r.damping) && r.damping >= 0.0f) p.damping = r.damping;
    return p;
}

}  // namespace ridazer::motor
