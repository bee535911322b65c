/*
 * Runs the karaoke stage of the master chain. quitar_voz cancels the centre of the stereo image
 * while keeping its lows. With the microphone open, procesar_karaoke also takes one ring sample,
 * passes it through EfectoVocal's echo line and four combs, and mixes the result over the music.
 * fijar_fx_vocal writes the parameters to shared atomic cells, and refrescar copies them in.
 * dimensionar only changes the lengths in use and clears the lines, never their allocation.
 */
#include "motor/cadena_dsp/efecto_vocal.h"

#include <algorithm>
#include <cmath>

namespace ridazer::motor {

namespace {
constexpr std::array<float, 4> FACTORES_PEINE = {0.0297f, 0.0371f, 0.0411f, 0.0437f};

// Rates below 44100 are treated as 44100, so line lengths never fall below that rate's lengths.
float tasa_efectiva(float fs) { return std::max(fs, 44100.0f); }

void dimensionar(EfectoVocal& e, float fs) {
    e.frecuencia_muestreo = tasa_efectiva(fs);
    e.longitud_eco = std::min<std::uint64_t>(static_cast<std::uint64_t>(e.frecuencia_muestreo), e.eco.size());
    e.longitudes_peine = longitudes_peine(fs);
    for (std::size_t c = 0; c < 4; ++c) {
        // Lengths are kept between 1 and the allocated size, so the ring indices in procesar_voz
        // stay inside each vector.
        e.longitudes_peine[c] = std::clamp<std::uint64_t>(e.longitudes_peine[c], 1, e.peines[c].size());
        std::fill(e.peines[c].begin(), e.peines[c].end(), 0.0f);
    }
    std::fill(e.eco.begin(), e.eco.end(), 0.0f);
    e.indice_eco = 0;
    e.indices_peine = {};
}
}  // namespace

void ConfigKaraoke::conmutar() {
    activo = !activo;
    cancelar_voz = activo;
    mensaje = activo ? MENSAJE_KARAOKE_ENCENDIDO : MENSAJE_KARAOKE_APAGADO;
}

ConfigKaraoke crear_config_karaoke(EntradaMicrofono entrada) {
    ConfigKaraoke k;
    k.entrada = std::move(entrada);
    return k;
}

CeldasFxVocal crear_celdas_fx_vocal() {
    return CeldasFxVocal{std::make_shared<std::atomic<float>>(0.35f), std::make_shared<std::atomic<float>>(180.0f),
                         std::make_shared<std::atomic<float>>(0.28f), std::make_shared<std::atomic<std::uint32_t>>(1)};
}

std::array<std::uint64_t, 4> longitudes_peine(float fs) {
    const float f = tasa_efectiva(fs);
    std::array<std::uint64_t, 4> l{};
    // Lengths are truncated. At 48000 the first comb gets 0.0297 × 48000 = 1425.6, so 1425
    // samples.
    for (std::size_t c = 0; c < 4; ++c) l[c] = static_cast<std::uint64_t>(FACTORES_PEINE[c] * f);
    return l;
}

EfectoVocal crear_reverb_schroeder(CeldasFxVocal celdas, float fs) {
    EfectoVocal e;
    const std::array<std::uint64_t, 4> maximos = longitudes_peine(TASA_MAXIMA_VOCAL);
    // Memory is sized for the larger of 384 kHz and the starting rate. A later rate change
    // therefore only moves lengths within this memory.
    e.eco.assign(static_cast<std::size_t>(std::max(TASA_MAXIMA_VOCAL, tasa_efectiva(fs))), 0.0f);
    for (std::size_t c = 0; c < 4; ++c)
        e.peines[c].assign(static_cast<std::size_t>(std::max(maximos[c], longitudes_peine(fs)[c])), 0.0f);
    e.celdas = std::move(celdas);
    dimensionar(e, fs);
    e.refrescar();
    return e;
}

void cambiar_tasa_vocal(EfectoVocal& e, float fs) {
    // A rate that maps to the same effective rate keeps the lines and their tails. An example is
    // 22050 when the effect is already at 44100.
    if (!(fs > 0.0f) || tasa_efectiva(fs) == e.frecuencia_muestreo) return;
    dimensionar(e, fs);
}

void EfectoVocal::refrescar() {
    if (!celdas.reverb) return;
    constexpr auto R = std::memory_order_relaxed;
    reverb = celdas.reverb->load(R);
    retardo_ms = celdas.retardo_ms->load(R);
    realimentacion = celdas.realimentacion->load(R);
    habilitado = celdas.habilitado->load(R) == 1;
}

void fijar_fx_vocal(EfectoVocal& e, float reverb, float delay_ms, float feedback) {
    // The clamped ranges are mix 0 to 1, delay 10 to 1000 ms and feedback 0 to 0.85.
    if (std::isnan(reverb) || std::isnan(delay_ms) || std::isnan(feedback)) return;
    constexpr auto R = std::memory_order_relaxed;
    if (e.celdas.reverb) {
        e.celdas.reverb->store(std::clamp(reverb, 0.0f, 1.0f), R);
        e.celdas.retardo_ms->store(std::clamp(delay_ms, 10.0f, 1000.0f), R);
        e.celdas.realimentacion->store(std::clamp(feedback, 0.0f, 0.85f), R);
        e.refrescar();
    } else {
        e.reverb = std::clamp(reverb, 0.0f, 1.0f);
        e.retardo_ms = std::clamp(delay_ms, 10.0f, 1000.0f);
        e.realimentacion = std::clamp(feedback, 0.0f, 0.85f);
    }
}

void EfectoVocal::procesar_voz(float x, float& mic_l, float& mic_r) {
    // Near-silent input skips the lines without advancing the indices, so the tails freeze instead
    // of decaying.
    if (std::fabs(x) < 0.0001f || !habilitado || longitud_eco == 0) {
        mic_l = mic_r = x;  // las colas esperan a que vuelva la voz
        return;
    }
    const float d = retardo_ms / 1000.0f * frecuencia_muestreo;
    // Example: 180 ms at 48000 gives d = 8640, so the echo reads the value written 8640 samples
    // earlier. The modulo folds a delay of a full line or more back inside the line.
    const std::uint64_t D = d > 0.0f ? static_cast<std::uint64_t>(d) % longitud_eco : 0;
    const std::uint64_t j = (indice_eco + longitud_eco - D) % longitud_eco;
    const float e = eco[j];
    eco[indice_eco] = realimentacion * e + x;
    if (++indice_eco == longitud_eco) indice_eco = 0;

    float suma = 0.0f;
    for (std::size_t c = 0; c < 4; ++c) {
        std::vector<float>& p = peines[c];
        std::uint64_t& i = indices_peine[c];
        const float y = p[i];
        p[i] = ganancias_peine[c] * y + x;
        if (++i == longitudes_peine[c]) i = 0;
        suma += y;
    }
    const float rev = suma * 0.25f * 0.8f;
    // The echo is panned 0.6 left and 0.4 right. reverb crossfades between the processed voice and
    // the dry x.
    mic_l = (0.6f * e + rev) * reverb + (1.0f - reverb) * x;
    mic_r = (0.4f * e + rev) * reverb + (1.0f - reverb) * x;
}

void quitar_voz(ConfigKaraoke& k, float& l, float& r) {
    if (!k.cancelar_voz || !(k.cantidad > 0.01f)) return;
    const float L = l, R = r;
    const float s = (L - R) / 2.0f;
    auto& lp = k.estados_paso_bajo;
    // Two cascaded one-pole low-passes per channel, each with coefficient 0.025, produce the lows
    // b that survive cancellation.
    lp[0] += 0.025f * (L - lp[0]);
    lp[1] += 0.025f * (lp[0] - lp[1]);
    lp[2] += 0.025f * (R - lp[2]);
    lp[3] += 0.025f * (lp[2] - lp[3]);
    const float b = (lp[1] + lp[3]) / 2.0f;
    const float c = k.cantidad;
    // With cantidad = 1 the outputs are b + s and b − s. For L = R the side s is 0, so only the
    // low-passed part remains.
    l = (1.0f - c) * L + c * (s + b);
    r = (1.0f - c) * R + c * (b - s);
}

void procesar_karaoke(ConfigKaraoke& k, EfectoVocal& efecto, float& l, float& r) {
    if (!k.activo) return;
    quitar_voz(k, l, r);
    EntradaMicrofono& m = k.entrada;
    if (!m.microfono_abierto) return;
    float x = 0.0f;
    if (m.microfono) {
        if (const std::optional<float> v = m.microfono->extraer_una()) {
            x = *v * m.ganancia_microfono;
            const float a = std::fabs(x);
            if (a > m.pico_microfono) m.pico_microfono = a;  // NaN no cambia el pico
            if (!std::isfinite(x)) x = 0.0f;  // ni entra en las líneas
        }
    }
    x *= k.refuerzo;
    float ml = 0.0f, mr = 0.0f;
    efecto.procesar_voz(x, ml, mr);
    // The music is lowered to 0.9 before the voice is added, and the sum is clamped to ±1.
    l = std::clamp(0.9f * l + ml, -1.0f, 1.0f);
    r = std::clamp(0.9f * r + mr, -1.0f, 1.0f);
}

void descartar_microfono(ConfigKaraoke& k) {
    EntradaMicrofono& m = k.entrada;
    if (!m.microfono_abierto || !m.microfono) return;
    if (m.microfono->disponibles() < MUESTRAS_MICROFONO_EN_ESPERA) return;
    std::array<float, 1024> tirar;
    // Reads whole 1024-sample blocks until a read returns fewer samples.
    while (m.microfono->extraer(std::span<float>(tirar)) == tirar.size()) {
    }
}

}  // namespace ridazer::motor
