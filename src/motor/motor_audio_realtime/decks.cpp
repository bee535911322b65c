/*
 * Applies transport messages to a deck while keeping its position in two units in step: `posicion`
 * counts interleaved samples (twice the frame) and `posicion_frames` counts fractional frames.
 * Every move writes both and then invalidates the read window, so the next read refills it.
 * Conversions from seconds·rate to frames go through `cuadros_saturados`, which sends NaN and
 * negatives to 0 and huge values to the uint64 maximum. The start frame is offset × rate, and
 * seeks and `devolver_no_sonado` never go before it. `EstadoDecks` answers whether any deck can
 * sound.
 */
#include "motor/motor_audio_realtime/decks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ridazer::motor {

// `!(c > 0.0)` catches negatives, zero and NaN in one test; the limit literal rounds to 2^64 as a
// double, so values at or above it saturate instead of overflowing the cast.
std::uint64_t cuadros_saturados(double c) {
    if (!(c > 0.0)) return 0;  // también NaN
    if (c >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(c);
}

// Example: offset 1.5 s at 44100 Hz gives frame 66150.
std::uint64_t EstadoDeck::cuadro_inicio() const {
    return cuadros_saturados(datos.offset_segundos * static_cast<double>(datos.tasa));
}

// Above max/2, doubling would overflow, so `posicion` saturates at max − 1, which is even and
// still a left-channel index.
void EstadoDeck::ir_a_cuadro(std::uint64_t cuadro) {
    posicion_frames = static_cast<double>(cuadro);
    posicion = cuadro > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() - 1
                                                                       : 2 * cuadro;
    invalidar_ventana();
}

// `datos` must be assigned before `cuadro_inicio` reads its offset and rate.
void EstadoDeck::instalar(std::shared_ptr<PistaEnRam> p, DatosPistaMotor d) {
    pista = std::move(p);
    datos = std::move(d);
    cargado = true;
    const std::uint64_t inicio = cuadro_inicio();
    ir_a_cuadro(inicio);
    punto_cue = inicio;
    loop_inicio = loop_fin = 0;
    loop_activo = false;
    terminada = false;
}

void EstadoDeck::descargar() {
    pista.reset();
    cargado = false;
    reproduciendo = false;
    invalidar_ventana();
}

// Negative or NaN `t` lands on the offset; `posicion_frames` keeps the fractional frame when
// finite and positive.
void EstadoDeck::posicionar(double t) {
    if (!cargado) return;
    const double offset = datos.offset_segundos;
    double destino = t + offset;
    if (std::isnan(destino) || destino < offset) destino = offset;
    const double cuadro = destino * static_cast<double>(datos.tasa);
    const std::uint64_t c = cuadros_saturados(cuadro);
    posicion = 2 * c;
    posicion_frames = std::isfinite(cuadro) && cuadro > 0.0 ? cuadro : static_cast<double>(c);
    terminada = false;
    invalidar_ventana();
}

void EstadoDeck::volver_al_inicio() {
    if (!cargado) return;
    ir_a_cuadro(cuadro_inicio());
    terminada = false;
}

// Example: track at 44100 Hz, output at 48000 Hz, ratio 1, 960 frames: paso 0.91875, so the deck
// moves back 882 frames; a ratio outside (0.1, 4) counts as 1.
void EstadoDeck::devolver_no_sonado(std::uint64_t cuadros_salida, std::uint32_t tasa_salida) {
    if (!cargado || !reproduciendo || terminada || cuadros_salida == 0 || tasa_salida == 0 || datos.tasa == 0) return;
    // El mismo paso por cuadro de salida con que la mezcla lee el deck.
    const double paso = static_cast<double>(datos.tasa) / static_cast<double>(tasa_salida) *
                        (ratio > 0.1 && ratio < 4.0 ? ratio : 1.0);
    const double inicio = static_cast<double>(cuadro_inicio());
    const double destino = std::max(inicio, posicion_frames - static_cast<double>(cuadros_salida) * paso);
    const std::uint64_t c = cuadros_saturados(std::floor(destino));
    posicion = 2 * c;
    posicion_frames = destino;
    invalidar_ventana();
}

// Uses the integer `posicion`, so fractional progress is dropped; a result before the offset reads
// as 0.
double EstadoDeck::segundos() const {
    if (!cargado || datos.tasa == 0) return 0.0;
    const double s = (static_cast<double>(posicion) / 2.0) / datos.tasa - datos.offset_segundos;
    return s > 0.0 ? s : 0.0;
}

// "in" opens a two-second loop at the device rate (48000 Hz: end = start + 96000); "out" only
// takes effect past the loop start; "reloop" and "exit" both toggle, jumping to the start only
// when it is nonzero; any other action does nothing.
void EstadoDeck::accion_loop(std::string_view accion, std::uint32_t tasa_dispositivo) {
    const std::uint64_t actual = cuadros_saturados(std::floor(posicion_frames));
    if (accion == "in") {
        loop_inicio = actual;
        loop_fin = actual + 2ull * tasa_dispositivo;
        loop_activo = true;
    } else if (accion == "out") {
        if (actual > loop_inicio) {
            loop_fin = actual;
            loop_activo = true;
        }
    } else if (accion == "reloop" || accion == "exit") {
        loop_activo = !loop_activo;
        if (loop_activo && loop_inicio != 0) ir_a_cuadro(loop_inicio);
    }
}

void EstadoDeck::volver_al_cue() {
    reproduciendo = false;
    ir_a_cuadro(punto_cue);
}

// B counts only in double-tray mode and cue only while it renders.
bool EstadoDecks::alguno_suena() const {
    return a.reproduciendo || (doble_bandeja && b.reproduciendo) || (cue_render && cue.reproduciendo);
}

bool EstadoDecks::alguno_suena_con_pista() const {
    return (a.reproduciendo && a.cargado) || (doble_bandeja && b.reproduciendo && b.cargado) ||
           (cue_render && cue.reproduciendo && cue.cargado);
}

}  // namespace ridazer::motor
