/*
 * Routes each stereo frame through one of five spatial modes held in an EspacialidadBinaural
 * record. Mode 1 hands the frame to the crosstalk canceller. Modes 2 to 4 mix in a delayed,
 * low-passed copy of the opposite channel, and modes 2 and 4 also add two peaking EQ stages and
 * four early reflections. crear_espacialidad_binaural resets every ring and filter and designs for
 * the rate, seleccionar_modo_espacial then loads the preset gains and delay, and
 * cambiar_tasa_espacial redoes the rate-dependent parts when the device rate changes. Designs use
 * the rate floored at 44100, while frecuencia_muestreo keeps the rate as passed.
 */
#include "motor/cadena_dsp/espacialidad_binaural.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

namespace {

// One crossfeed preset, indexed by mode − 2: direct and cross gains, the cross delay in seconds
// and the early-reflection amount.
struct JuegoCruce {
    float directa, cruzada, retardo_s, reflexiones;
    bool binaural;
};
// Modos 2, 3 y 4.
constexpr std::array<JuegoCruce, 3> JUEGOS = {{
    {0.78f, 0.22f, 0.00026112213f, 0.16f, true},
    {0.72f, 0.28f, 0.0003f, 0.0f, false},
    {0.74f, 0.26f, 0.00038074105f, 0.26f, true},
}};
// Reflection tap delays in seconds; at 48000 Hz llround gives 168, 346, 576 and 888 samples, all
// well inside the 4096-sample ring.
constexpr std::array<double, 4> TOMAS_REFLEXION_S = {0.0035, 0.0072, 0.012, 0.0185};

// Rates below 44100, including 0, are designed as 44100: 22050 gives 44100.0f, while 96000 stays
// 96000.0f.
float tasa_efectiva(std::uint32_t fs) { return static_cast<float>(std::max<std::uint32_t>(fs, 44100)); }

// Lo que depende de la tasa (salvo el retardo del modo elegido).
void disenar_para_tasa(EspacialidadBinaural& e, std::uint32_t fs) {
    const float f = tasa_efectiva(fs);
    // Stores the rate as passed, not the floored one, so cambiar_tasa_espacial compares against
    // what the caller last gave.
    e.frecuencia_muestreo = fs;
    for (std::size_t t = 0; t < 4; ++t) {
        const auto m = static_cast<std::uint64_t>(std::llround(TOMAS_REFLEXION_S[t] * f));
        // Clamped to 1..4095 so a tap never reads the slot being written and the masked index
        // stays inside the ring.
        e.retardos_reflexion[t] = std::clamp<std::uint64_t>(m, 1, MUESTRAS_REFLEXIONES - 1);
    }
    // One-pole low-pass coefficient for the crossfeed path; at 48000 Hz, exp(−2π·680/48000) ≈
    // 0.915.
    e.coef_paso_bajo = std::exp(-2.0f * std::numbers::pi_v<float> * 680.0f / f);
    e.eq_binaural_1.activo = true;
    e.eq_binaural_2.activo = true;
    disenar_biquad(e.eq_binaural_1, TipoBiquad::Pico, 6800.0f, -7.0f, 2.8f, f);
    disenar_biquad(e.eq_binaural_2, TipoBiquad::Pico, 3500.0f, 2.5f, 1.6f, f);
    // The canceller gets the floored rate and is redesigned at once with its current geometry.
    e.xtc.frecuencia_muestreo = static_cast<std::uint32_t>(f);
    disenar_filtro_xtc(e.xtc);
}

float retardo_en_muestras(std::uint32_t fs, float segundos) {
    // Clamped to 1..126, leaving room for the second interpolation tap one sample further back in
    // the 128-sample ring; mode 4 at 48000 Hz gives 0.00038074105·48000 ≈ 18.28 samples.
    return std::clamp(tasa_efectiva(fs) * segundos, 1.0f, static_cast<float>(MUESTRAS_CRUCE - 2));
}

}  // namespace

void aplicar_topologia_sala(std::uint8_t topologia, float ganancia_zona_b, float& l, float& r) {
    // Topology 0 and any value above 2 leave the frame untouched.
    if (topologia != 1 && topologia != 2) return;
    // Sum scaled by 1/√2; with l = r = 0.5 and topology 1 both sides become about 0.707.
    const float mono = (l + r) * 0.70710677f;
    l = mono;
    r = topologia == 1 ? mono : ganancia_zona_b * mono;
}

void crear_espacialidad_binaural(EspacialidadBinaural& e, std::uint32_t fs) {
    e.reflexiones_izquierda.fill(0.0f);
    e.reflexiones_derecha.fill(0.0f);
    e.cruce_izquierda.fill(0.0f);
    e.cruce_derecha.fill(0.0f);
    e.indice_cruce = e.indice_reflexiones = 0;
    e.eq_binaural_1.limpiar_estado();
    e.eq_binaural_2.limpiar_estado();
    e.paso_bajo = {};
    // The canceller is reset before disenar_para_tasa, which sets its rate and designs it; the
    // reverse order would discard that design.
    e.xtc = FiltroBacchXtc{};
    disenar_para_tasa(e, fs);
    // Starts from the first preset's delay converted at the floored rate, without the 1..126
    // clamp; procesar ignores it until a mode from 2 to 4 is chosen.
    e.retardo_cruce = 0.000261122128f * tasa_efectiva(fs);
    e.ganancia_directa = 1.0f;
    e.ganancia_cruzada = 0.0f;
    e.cantidad_reflexiones = 0.0f;
    e.modo = 0;
}

float retardo_cruce_modo(std::uint8_t modo) {
    return modo >= 2 && modo <= 4 ? JUEGOS[modo - 2].retardo_s : 0.0f;
}

void seleccionar_modo_espacial(EspacialidadBinaural& e, std::uint8_t modo) {
    // Any mode of 5 or more falls back to 0.
    const std::uint8_t m = modo < MODOS_ESPACIALES ? modo : 0;
    e.modo = m;
    // History is cleared only on entering or leaving mode 1, so choosing mode 1 again keeps the
    // canceller's history.
    if ((m == 1) != e.xtc.enganchado) {
        e.xtc.enganchado = m == 1;
        e.xtc.limpiar_historia();
    }
    if (m >= 2) {
        const JuegoCruce& j = JUEGOS[m - 2];
        e.ganancia_directa = j.directa;
        e.ganancia_cruzada = j.cruzada;
        e.cantidad_reflexiones = j.reflexiones;
        // Converted with the stored rate, which retardo_en_muestras floors at 44100.
        e.retardo_cruce = retardo_en_muestras(e.frecuencia_muestreo, j.retardo_s);
    } else {
        // Modes 0 and 1 reset the gains but leave retardo_cruce as it was.
        e.ganancia_directa = 1.0f;
        e.ganancia_cruzada = 0.0f;
        e.cantidad_reflexiones = 0.0f;
    }
}

void fijar_geometria_xtc(EspacialidadBinaural& e, float angulo, float distancia, float gamma) {
    if (std::isnan(angulo) || std::isnan(distancia) || std::isnan(gamma)) return;
    e.xtc.angulo = std::clamp(angulo, 10.0f, 90.0f);
    e.xtc.distancia = std::clamp(distancia, 0.5f, 6.0f);
    e.xtc.gamma = std::clamp(gamma, 2.0f, 12.0f);
    disenar_filtro_xtc(e.xtc);
}

void cambiar_tasa_espacial(EspacialidadBinaural& e, std::uint32_t fs) {
    // Rate 0 or an unchanged rate returns at once, leaving rings and filter states alone.
    if (fs == 0 || fs == e.frecuencia_muestreo) return;
    disenar_para_tasa(e, fs);
    // Only modes 2 to 4 own a preset delay; modes 0 and 1 keep the previous retardo_cruce.
    if (e.modo >= 2) e.retardo_cruce = retardo_en_muestras(fs, JUEGOS[e.modo - 2].retardo_s);
}

void EspacialidadBinaural::procesar(float& l, float& r) {
    if (modo == 1) {
        xtc.procesar(l, r);
        return;
    }
    // Mode 0 and any mode above 4 pass the frame unchanged.
    if (modo < 2 || modo > 4) return;
    const float L = l, R = r;
    constexpr std::uint64_t MC = MUESTRAS_CRUCE - 1;
    cruce_izquierda[indice_cruce] = L;
    cruce_derecha[indice_cruce] = R;
    const float d = retardo_cruce;
    const auto n = static_cast<std::uint64_t>(d);
    const float f = d - static_cast<float>(n);
    // Indices are unsigned, so indice_cruce − n wraps and the mask to 127 folds it back into the
    // ring; with d = 12.53 the taps are 12 and 13 samples back, weighted 0.47 and 0.53.
    const std::uint64_t i1 = (indice_cruce - n) & MC;
    const std::uint64_t i2 = (indice_cruce - n - 1) & MC;
    const float dl = cruce_izquierda[i1] * (1.0f - f) + cruce_izquierda[i2] * f;
    const float dr = cruce_derecha[i1] * (1.0f - f) + cruce_derecha[i2] * f;
    const float a = coef_paso_bajo;
    // Each delayed channel runs through its own one-pole low-pass; each output then mixes its own
    // direct signal with the opposite side's filtered copy.
    paso_bajo[0] = a * paso_bajo[0] + (1.0f - a) * dl;
    paso_bajo[1] = a * paso_bajo[1] + (1.0f - a) * dr;
    float sl = ganancia_directa * L + ganancia_cruzada * paso_bajo[1];
    float sr = ganancia_directa * R + ganancia_cruzada * paso_bajo[0];
    // Mode 3 skips both EQ stages and the reflections; its preset reflection amount is 0 in any
    // case.
    if (modo != 3) {
        sl = static_cast<float>(eq_binaural_1.procesar(sl, 0));
        sr = static_cast<float>(eq_binaural_1.procesar(sr, 1));
        sl = static_cast<float>(eq_binaural_2.procesar(sl, 0));
        sr = static_cast<float>(eq_binaural_2.procesar(sr, 1));
        if (cantidad_reflexiones > 0.0f) {
            constexpr std::uint64_t MR = MUESTRAS_REFLEXIONES - 1;
            reflexiones_izquierda[indice_reflexiones] = L;
            reflexiones_derecha[indice_reflexiones] = R;
            std::array<std::uint64_t, 4> j{};
            // Tap t reads retardos_reflexion[t] samples back; this ring advances only while
            // reflections are on.
            for (std::size_t t = 0; t < 4; ++t) j[t] = (indice_reflexiones - retardos_reflexion[t]) & MR;
            const float c = cantidad_reflexiones;
            // Taps alternate between the same and the opposite channel with falling gains 0.18,
            // 0.14, 0.10 and 0.07, all scaled by the preset amount.
            sl += c * (0.18f * reflexiones_izquierda[j[0]] + 0.14f * reflexiones_derecha[j[1]] +
                       0.10f * reflexiones_izquierda[j[2]] + 0.07f * reflexiones_derecha[j[3]]);
            sr += c * (0.18f * reflexiones_derecha[j[0]] + 0.14f * reflexiones_izquierda[j[1]] +
                       0.10f * reflexiones_derecha[j[2]] + 0.07f * reflexiones_izquierda[j[3]]);
            indice_reflexiones = (indice_reflexiones + 1) & MR;
        }
    }
    // The cross ring advances on every frame in modes 2 to 4, mode 3 included.
    indice_cruce = (indice_cruce + 1) & MC;
    // Un estado no finito no se queda pegado en los pasos bajos.
    if (!std::isfinite(paso_bajo[0]) || !std::isfinite(paso_bajo[1])) paso_bajo = {};
    l = std::clamp(sl, -1.0f, 1.0f);
    r = std::clamp(sr, -1.0f, 1.0f);
}

}  // namespace ridazer::motor
