// Provisional: cadena transparente que sólo guarda sus ajustes. Sustitúyase
// por las etapas reales manteniendo la interfaz de cadena_dsp.h.
#include <algorithm>
#include <cmath>

#include "motor/motor_audio_realtime/cadena_dsp.h"

namespace ridazer::motor {

// Only the rate is recorded; every other setting keeps its default until a message sets it.
CadenaDsp::CadenaDsp(std::uint32_t tasa) { ajustes_.tasa = tasa; }

// The pair passes through unchanged and only the frame count grows, so `tomar_medidas` reports how
// many frames went by since the last read.
void CadenaDsp::procesar(float&, float&) { ++medidas_.cuadros; }

void CadenaDsp::sala_y_espacial(float&, float&, bool) {}

// Keeps the largest absolute value per channel as a plain magnitude, not squared; when `fabs`
// gives NaN, `std::max` returns its first argument, so the stored peak stays as it was.
void CadenaDsp::medir_pico(float l, float r) {
    medidas_.pico_l = std::max(medidas_.pico_l, std::fabs(l));
    medidas_.pico_r = std::max(medidas_.pico_r, std::fabs(r));
}

// Walks interleaved L/R pairs; an odd trailing sample is skipped because the loop needs `i + 1` in
// range, so 5 samples measure pairs 0–1 and 2–3 only.
void CadenaDsp::medir_pico_bloque(std::span<const float> m) {
    for (std::size_t i = 0; i + 1 < m.size(); i += 2) medir_pico(m[i], m[i + 1]);
}

// Copy, then reset: each call returns what built up since the previous call, so two calls in a row
// give zeros the second time.
MedidasSalida CadenaDsp::tomar_medidas() {
    MedidasSalida m = medidas_;
    medidas_ = {};
    return m;
}

// A rate of 0 is ignored and the previous rate stays.
void CadenaDsp::cambiar_tasa(std::uint32_t hz) {
    if (hz != 0) ajustes_.tasa = hz;
}
void CadenaDsp::reiniciar_resampler(std::uint32_t de, std::uint32_t a) {
    ajustes_.resampler_desde = de;
    ajustes_.resampler_hacia = a;
}
// Bands 31 and above are not stored but still set the engaged flag, which nothing here clears;
// `canal` true writes row 1, false row 0.
void CadenaDsp::fijar_banda_eq(std::uint64_t banda, float g, bool canal) {
    if (banda < 31) ajustes_.bandas_eq[canal ? 1 : 0][banda] = g;
    ajustes_.eq_enganchado = true;
}
// The status text is replaced on each toggle to match the new state.
void CadenaDsp::conmutar_karaoke() {
    ajustes_.karaoke_activo = !ajustes_.karaoke_activo;
    ajustes_.estado_karaoke = ajustes_.karaoke_activo ? "¡MICRÓFONO ABIERTO! La orquesta toca para vos."
                                                      : "Voz original de pista restaurada.";
}
void CadenaDsp::fijar_fx_vocal(float reverb, float delay_ms, float feedback) {
    ajustes_.fx_reverb = reverb;
    ajustes_.fx_delay_ms = delay_ms;
    ajustes_.fx_feedback = feedback;
}
void CadenaDsp::fijar_volumen(float v) { ajustes_.volumen = v; }
void CadenaDsp::fijar_subsonico(bool a) { ajustes_.subsonico_activo = a; }
void CadenaDsp::fijar_dither(bool a) { ajustes_.dither_activo = a; }
void CadenaDsp::fijar_convolucion(bool a, std::uint8_t p) {
    ajustes_.fir_activo = a;
    ajustes_.fir_perfil = p;
}
void CadenaDsp::fijar_recinto(const mensajes::ParametrosRecinto& p) { ajustes_.recinto = p; }
void CadenaDsp::fijar_modo_resampling(std::uint8_t m) { ajustes_.modo_resampling = m; }
void CadenaDsp::fijar_topologia(std::uint8_t m, float g) {
    ajustes_.topologia = m;
    ajustes_.ganancia_zona_b = g;
}
void CadenaDsp::fijar_modo_espacial(std::uint8_t m) { ajustes_.modo_espacial = m; }
void CadenaDsp::fijar_parametros_espaciales(float a, float d, float g) {
    ajustes_.angulo = a;
    ajustes_.distancia = d;
    ajustes_.gamma = g;
}

}  // namespace ridazer::motor
