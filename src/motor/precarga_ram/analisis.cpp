// Lo que se decide sobre una pista antes de dejarla sonar: la cuarentena de
// rutas rechazadas, el discriminador de ruido blanco, la sonoridad y la
// clase de la fuente.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>

#include "comun/texto_ascii.h"
#include "lib/ffmpeg/contenedor.h"
#include "motor/precarga_ram/precarga_ram.h"

namespace ridazer::motor {

namespace ff = lib::ffmpeg;

namespace {

// A fixed ring of 64 path hashes in which zero means an empty slot; the counter picks the next
// slot to write, so once all 64 are used the oldest entry is overwritten.
constexpr std::size_t RANURAS_CUARENTENA = 64;
std::array<std::atomic<std::uint64_t>, RANURAS_CUARENTENA> CUARENTENA_RUTAS{};
std::atomic<std::uint32_t> CONTADOR_CUARENTENA{0};

}  // namespace

// ------------------------------------------------------------------ cuarentena

std::uint64_t hash_ruta(std::string_view ruta) {
    // Xors each byte into the state and multiplies by a fixed constant; a result of 0 is turned
    // into 1 because 0 marks an empty quarantine slot.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : ruta) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h == 0 ? 1 : h;
}

bool ruta_en_cuarentena(std::string_view ruta) {
    const std::uint64_t h = hash_ruta(ruta);
    // Slots fill from index 0 upward before the ring wraps, so the first zero slot means no later
    // slot is in use and the scan can stop.
    for (const auto& ranura : CUARENTENA_RUTAS) {
        std::uint64_t v = ranura.load(std::memory_order_relaxed);
        if (v == 0) return false;
        if (v == h) return true;
    }
    return false;
}

void recordar_ruta_bloqueada(std::string_view ruta) {
    const std::uint64_t h = hash_ruta(ruta);
    // A hash that is already present returns without advancing the counter, so a repeated
    // rejection evicts nothing.
    for (const auto& ranura : CUARENTENA_RUTAS)
        if (ranura.load(std::memory_order_relaxed) == h) return;
    std::uint32_t n = CONTADOR_CUARENTENA.fetch_add(1, std::memory_order_relaxed);
    CUARENTENA_RUTAS[n % RANURAS_CUARENTENA].store(h, std::memory_order_relaxed);
}

// ------------------------------------------------------------------ análisis

bool es_ruido_blanco(std::span<const float> m) {
    // Reads only even indices (the left channel of interleaved stereo) over at most 4096 frames;
    // with fewer than 2 frames there is no crossing rate, so such input is never called noise.
    const std::size_t n = std::min<std::size_t>(m.size() / 2, 4096);
    if (n < 2) return false;
    double energia = 0.0;
    for (std::size_t i = 0; i < n; ++i) energia += double(m[2 * i]) * double(m[2 * i]);
    const double rms = std::sqrt(energia / double(n));
    std::size_t cruces = 0;
    double correlacion = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const float a = m[2 * (i - 1)], b = m[2 * i];
        if ((a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f)) ++cruces;
        correlacion += double(a) * double(b);
    }
    const double z = double(cruces) / double(n - 1);
    // Noise needs all three tests to pass: RMS above 0.03, sign changes on more than 35% of steps,
    // and lag-one correlation under 15% of the energy; e.g. 2000 crossings in 4096 frames give z =
    // 2000/4095 ≈ 0.49, which passes.
    const bool correlacion_baja = !(energia > 1e-9) || correlacion / energia < 0.15;
    return rms > 0.03 && z > 0.35 && correlacion_baja;
}

Sonoridad ganancia_normalizacion(std::span<const float> m) {
    double suma = 0.0;
    std::size_t contadas = 0;
    float pico = 0.0001f;
    for (float x : m) {
        const float a = std::fabs(x);
        // Samples at or below 0.001 stay out of the RMS so that silence does not drag the loudness
        // down, while the peak counts every sample.
        if (a > 0.001f) {
            suma += double(x) * double(x);
            ++contadas;
        }
        pico = std::max(pico, a);
    }
    // Empty or nearly silent input gets the default of -15 dB loudness and unity gain.
    if (m.empty() || contadas < 128) return {-15.0f, 1.0f};
    const double rms = std::sqrt(suma / double(contadas));
    // E.g. an RMS of 0.1 gives l = -20.691 and a wanted gain of +5.691 dB; a peak of 0.5 caps it
    // at 20·log10(0.89125/0.5) ≈ 5.02 dB, so the gain is about 1.78 before the final clamp to
    // [0.25, 2.8].
    const double l = std::clamp(20.0 * std::log10(std::max(rms, 0.00001)) - 0.691, -40.0, 0.0);
    const double deseada = std::clamp(-15.0 - l, -12.0, 9.0);
    const double techo = 20.0 * std::log10(0.89125 / double(pico));
    const double db = std::isnan(techo) ? deseada : std::min(deseada, techo);
    const float ganancia = std::clamp(static_cast<float>(std::pow(10.0, db / 20.0)), 0.25f, 2.8f);
    return {static_cast<float>(l), ganancia};
}

bool fuente_con_perdida(ff::CodecAudio codec, std::string_view extension) {
    switch (codec) {
        case ff::CodecAudio::PcmEntero16:
        case ff::CodecAudio::PcmEntero24:
        case ff::CodecAudio::PcmEntero32:
        case ff::CodecAudio::PcmFlotante32:
        case ff::CodecAudio::PcmFlotante64:
        case ff::CodecAudio::Flac:
        case ff::CodecAudio::WavPack:
        case ff::CodecAudio::Alac: return false;
        case ff::CodecAudio::Vorbis:
        case ff::CodecAudio::Mp3:
        case ff::CodecAudio::Aac:
        case ff::CodecAudio::Opus: return true;
        default: break;
    }
    // Codecs not listed above fall back to the lowercased extension; any extension outside the
    // table, including an empty one, counts as lossy.
    const std::string ext = comun::minusculas_ascii(extension);
    static constexpr std::array<std::string_view, 11> sin_perdida = {"wav",  "aif",  "dsf",  "dff",  "caf", "flac",
                                                                     "alac", "wave", "aiff", "aifc", "wv"};
    return std::find(sin_perdida.begin(), sin_perdida.end(), ext) == sin_perdida.end();
}

}  // namespace ridazer::motor
