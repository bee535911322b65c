/*
 * Decodes an audio file to mono and derives tempo, key, a chord every two seconds, a section plan
 * and an instrumental flag. `analizar_archivo` first waits for one of two process-wide slots. It
 * then opens the file, picks the default audio stream and decodes at most `SEGUNDOS_ANALIZADOS`
 * seconds into one mono vector. That vector goes to `estimar_bpm` (spectral-flux onsets
 * autocorrelated over lags for 65..195 BPM) and to `analizar_armonia`. The latter scores
 * two-second pitch-class profiles against `PLANTILLAS_ACORDE` and correlates a global profile with
 * the key profiles. The tables are read-only; the semaphore and the lazily built window are the
 * only shared state.
 */
#include "musica/analizador_acustico_offline.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <semaphore>

#include "comun/archivo_regular.h"
#include "comun/texto_utf8.h"
#include "lib/ffmpeg/contenedor.h"
#include "lib/ffmpeg/fft_real.h"
#include "lib/ffmpeg/lector_audio.h"

namespace ridazer::musica {

namespace ff = lib::ffmpeg;

// clang-format off
const std::array<PlantillaAcorde, NUM_PLANTILLAS> PLANTILLAS_ACORDE = {{
    {"",     3, {0, 4, 7},        {1.05f, 0.90f, 0.85f},               -1, 0.0f},
    {"m",    3, {0, 3, 7},        {1.05f, 0.90f, 0.85f},               -1, 0.0f},
    {"7",    4, {0, 4, 7, 10},    {1.00f, 0.82f, 0.72f, 0.88f},        10, 0.11f},
    {"m7",   4, {0, 3, 7, 10},    {1.00f, 0.82f, 0.72f, 0.88f},        10, 0.11f},
    {"maj7", 4, {0, 4, 7, 11},    {1.00f, 0.82f, 0.72f, 0.90f},        11, 0.12f},
    {"6",    4, {0, 4, 7, 9},     {1.00f, 0.80f, 0.70f, 0.86f},         9, 0.12f},
    {"m6",   4, {0, 3, 7, 9},     {1.00f, 0.80f, 0.70f, 0.86f},         9, 0.12f},
    {"6/9",  5, {0, 4, 7, 9, 2},  {0.98f, 0.76f, 0.65f, 0.82f, 0.82f},  2, 0.13f},
    {"m6/9", 5, {0, 3, 7, 9, 2},  {0.98f, 0.76f, 0.65f, 0.82f, 0.82f},  2, 0.13f},
    {"9",    5, {0, 4, 7, 10, 2}, {0.98f, 0.76f, 0.65f, 0.82f, 0.82f},  2, 0.13f},
    {"add9", 4, {0, 4, 7, 2},     {1.00f, 0.82f, 0.72f, 0.86f},         2, 0.12f},
    {"sus4", 3, {0, 5, 7},        {1.05f, 0.92f, 0.85f},                5, 0.13f},
    {"sus2", 3, {0, 2, 7},        {1.05f, 0.92f, 0.85f},                2, 0.13f},
    {"dim7", 4, {0, 3, 6, 9},     {0.98f, 0.86f, 0.86f, 0.84f},         9, 0.12f},
    {"m7b5", 4, {0, 3, 6, 10},    {0.98f, 0.85f, 0.85f, 0.84f},        10, 0.12f},
    {"aug",  3, {0, 4, 8},        {1.02f, 0.88f, 0.88f},                4, 0.13f},
}};

// Both profiles are indexed from the tonic; `tonalidad_de_perfil` rotates the measured profile so
// that index 0 lines up with each candidate root.
const std::array<double, 12> PERFIL_MAYOR = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
const std::array<double, 12> PERFIL_MENOR = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
// clang-format on

namespace {

// The hop is half the frame, so frames overlap by 50%; at 44100 Hz one hop is about 11.6 ms.
constexpr std::size_t TRAMA = 1024;
constexpr std::size_t SALTO = 512;
// Counted beyond the first frame, so the real minimum is 1024 + 32768 = 33,792 samples, giving at
// least 64 onset frames.
constexpr std::size_t MUESTRAS_MINIMAS_TEMPO = 32768;
// At 44100 Hz this caps decoding at 44100 × 180 = 7,938,000 floats, about 32 MB per analysis.
constexpr std::uint64_t SEGUNDOS_ANALIZADOS = 180;

// Cada análisis retiene hasta tres minutos de muestras: como mucho dos a la vez
// en el proceso, pida quien pida (el enriquecedor, la precarga, las letras).
std::counting_semaphore<2> turnos_analisis(2);

// RAII guard for the semaphore: the constructor blocks until a slot is free and the destructor
// returns it on every exit path, including error returns. Copying is deleted so each slot is
// released exactly once.
class TurnoAnalisis {
public:
    TurnoAnalisis() { turnos_analisis.acquire(); }
    ~TurnoAnalisis() { turnos_analisis.release(); }
    TurnoAnalisis(const TurnoAnalisis&) = delete;
    TurnoAnalisis& operator=(const TurnoAnalisis&) = delete;
};

std::array<float, TRAMA> ventana_blackman_harris() {
    std::array<float, TRAMA> w{};
    constexpr double pi = 3.14159265358979323846;
    for (std::size_t n = 0; n < TRAMA; ++n) {
        const double x = static_cast<double>(n) / static_cast<double>(TRAMA - 1);
        w[n] = static_cast<float>(0.35875 - 0.48829 * std::cos(2 * pi * x) + 0.14128 * std::cos(4 * pi * x) -
                                  0.01168 * std::cos(6 * pi * x));
    }
    return w;
}

// Añade el búfer intercalado como muestras mono: la media de cada cuadro.
void anadir_mono(const float* m, std::size_t cuadros, std::uint32_t canales, std::vector<float>& mono) {
    if (canales == 1) {
        mono.insert(mono.end(), m, m + cuadros);
        return;
    }
    const float divisor = static_cast<float>(canales);
    for (std::size_t i = 0; i < cuadros; ++i) {
        float suma = 0.0f;
        for (std::uint32_t c = 0; c < canales; ++c) suma += m[i * canales + c];
        mono.push_back(suma / divisor);
    }
}

}  // namespace

// ---------------------------------------------------------------- tempo

double tempo_plegado(float tempo) {
    // Folds only once: 40 becomes 80, but 30 becomes 60 and stays below 65; 200 becomes 100.
    // Rounding then gives, for example, 123.456 → 123.5.
    if (tempo < 65.0f)
        tempo = tempo * 2.0f;
    else if (tempo > 190.0f)
        tempo = tempo / 2.0f;
    return std::round(static_cast<double>(tempo) * 10.0) / 10.0;
}

double estimar_bpm(const std::vector<float>& mono, float frecuencia) {
    const std::size_t n = mono.size();
    // `n < TRAMA` is tested first so that `n - TRAMA` cannot wrap around.
    if (n < TRAMA || n - TRAMA < MUESTRAS_MINIMAS_TEMPO) return 120.0;
    // Frame i reads TRAMA samples from i·SALTO, and this count keeps the last frame inside the
    // buffer.
    const std::size_t tramas = (n - TRAMA) / SALTO;
    auto fft = ff::FftReal::crear(TRAMA);
    if (!fft.ok()) return 120.0;
    // Built once per process; function-local static initialisation is thread-safe.
    static const std::array<float, TRAMA> ventana = ventana_blackman_harris();

    // Fuerza de ataque: lo que cada magnitud sube respecto a la trama anterior.
    std::vector<float> ataque(tramas, 0.0f);
    // Starts at zero, so the first frame's flux is simply its total magnitude.
    std::array<float, TRAMA / 2> previas{};
    for (std::size_t i = 0; i < tramas; ++i) {
        const float* x = mono.data() + i * SALTO;
        float* entrada = fft->entrada();
        for (std::size_t k = 0; k < TRAMA; ++k) entrada[k] = x[k] * ventana[k];
        fft->transformar();
        const std::complex<float>* espectro = fft->espectro();
        float o = 0.0f;
        // Skips bin 0 (DC) and stops before the Nyquist bin.
        for (std::size_t k = 1; k < TRAMA / 2; ++k) {
            const float m = std::abs(espectro[k]);
            const float d = m - previas[k];
            if (d > 0.0f) o += d;
            previas[k] = m;
        }
        ataque[i] = o;
    }

    // Onset frames per minute: a lag of l frames means por_minuto / l BPM. At 44100 Hz this is
    // 44100 / 512 × 60 ≈ 5168.
    const float por_minuto = frecuencia * (1.0f / static_cast<float>(SALTO)) * 60.0f;
    // NaN and non-positive values give 0, huge values are capped, and everything else is truncated
    // toward zero.
    const auto truncar = [](float v) -> std::size_t {
        if (!(v > 0.0f)) return 0;
        if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
            return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::size_t>(v);
    };
    // At 44100 Hz: menor = 5168 / 195 → 26, mayor = 5168 / 65 → 79 (capped at tramas − 1), and the
    // default lag is 5168 / 120 → 43.
    const std::size_t menor = truncar(por_minuto / 195.0f);
    const std::size_t mayor = std::min(truncar(por_minuto / 65.0f), tramas - 1);
    std::size_t retardo = truncar(por_minuto / 120.0f);
    if (menor <= mayor) {
        float mejor = 0.0f;
        std::size_t elegido = 0;
        bool hay = false;
        for (std::size_t l = menor; l <= mayor; ++l) {
            float a = 0.0f;
            // Only the first half of the frames is summed, so lags up to about half the frame
            // count all add the same number of products.
            for (std::size_t j = 0; j < tramas / 2 && j + l < tramas; ++j) a += ataque[j] * ataque[j + l];
            // The first lag is taken unconditionally; the strict `>` keeps the shorter lag on a
            // tie.
            if (!hay || a > mejor) {
                mejor = a;
                elegido = l;
                hay = true;
            }
        }
        // A silent track has zero flux and keeps the default lag: 5168 / 43 ≈ 120.19, which rounds
        // to 120.2 BPM.
        if (hay && mejor > 0.0f) retardo = elegido;
    }
    // A zero lag arises only at sample rates low enough that the truncations reach 0; dividing by
    // it would fail.
    if (retardo == 0) return 120.0;  // sólo con frecuencias absurdas
    return tempo_plegado(por_minuto / static_cast<float>(retardo));
}

// ---------------------------------------------------------------- armonía

std::optional<float> puntuar_plantilla(const PerfilAlturas& perfil, std::uint8_t raiz, const PlantillaAcorde& p) {
    // Example: "7" needs perfil[(raiz + 10) % 12] ≥ 0.11, otherwise the template is skipped for
    // that root. The profile arrives normalised to sum 1.
    if (p.intervalo_umbral >= 0 && perfil[(raiz + p.intervalo_umbral) % 12] < p.umbral) return std::nullopt;
    std::array<bool, 12> en_acorde{};
    float ponderado = 0.0f, pesos = 0.0f;
    for (std::uint8_t k = 0; k < p.notas; ++k) {
        const std::size_t clase = (raiz + p.intervalos[k]) % 12;
        en_acorde[clase] = true;
        ponderado += p.pesos[k] * perfil[clase];
        pesos += p.pesos[k];
    }
    float fuera = 0.0f;
    for (std::size_t c = 0; c < 12; ++c)
        if (!en_acorde[c]) fuera += perfil[c];
    // Weighted mean of in-chord energy, scaled by 1/0.36, minus 0.28 of the energy outside the
    // chord. Example: C major with C, E and G at 1/3 each gives 0.9333 / (0.36 × 2.8) ≈ 0.926.
    return ponderado / (0.36f * pesos) - 0.28f * fuera;
}

// Roots form the outer loop and templates the inner one, so with the strict `>` the lowest root
// wins a tie, then the earlier template. If no score exceeds −10, the default "C" {0, 4, 7} is
// returned.
AcordePaso acorde_de_perfil(const PerfilAlturas& perfil) {
    AcordePaso a{0.0f, "C", {0, 4, 7}};
    float mejor = -10.0f;
    const PlantillaAcorde* elegida = nullptr;
    std::uint8_t raiz_elegida = 0;
    for (std::uint8_t raiz = 0; raiz < 12; ++raiz) {
        for (const PlantillaAcorde& p : PLANTILLAS_ACORDE) {
            const std::optional<float> puntos = puntuar_plantilla(perfil, raiz, p);
            if (puntos && *puntos > mejor) {
                mejor = *puntos;
                elegida = &p;
                raiz_elegida = raiz;
            }
        }
    }
    if (elegida) {
        a.c = std::string(NOMBRES_RAIZ[raiz_elegida]) + std::string(elegida->sufijo);
        a.pc.clear();
        for (std::uint8_t k = 0; k < elegida->notas; ++k)
            a.pc.push_back(static_cast<std::uint8_t>((raiz_elegida + elegida->intervalos[k]) % 12));
    }
    return a;
}

// Major is tested before minor on each root and comparisons are strict, so ties favour major and
// lower roots. An all-zero profile scores 0 > −2 on C major and returns "C Major".
std::string tonalidad_de_perfil(const std::array<double, 12>& perfil) {
    std::string tonalidad = "C Major";
    double mejor = -2.0;
    for (std::size_t raiz = 0; raiz < 12; ++raiz) {
        double mayor = 0.0, menor = 0.0;
        for (std::size_t k = 0; k < 12; ++k) {
            mayor += PERFIL_MAYOR[k] * perfil[(raiz + k) % 12];
            menor += PERFIL_MENOR[k] * perfil[(raiz + k) % 12];
        }
        if (mayor > mejor) {
            mejor = mayor;
            tonalidad = std::string(NOMBRES_RAIZ[raiz]) + " Major";
        }
        if (menor > mejor) {
            mejor = menor;
            tonalidad = std::string(NOMBRES_RAIZ[raiz]) + " Minor";
        }
    }
    return tonalidad;
}

// Example: d = 100 gives Intro at 0, Verso 1 at 15, Estribillo at 35 and Verso 2 at 55. Solo /
// Puente and Outro need more than 130 s.
std::vector<SeccionPaso> plan_secciones(double d) {
    const auto en = [d](double factor) { return static_cast<float>(std::round(d * factor)); };
    std::vector<SeccionPaso> s{{0.0f, "Intro"}};
    if (d > 25) s.push_back({en(0.15), "Verso 1"});
    if (d > 55) s.push_back({en(0.35), "Estribillo"});
    if (d > 90) s.push_back({en(0.55), "Verso 2"});
    if (d > 130) {
        s.push_back({en(0.75), "Solo / Puente"});
        s.push_back({en(0.88), "Outro"});
    }
    return s;
}

Armonia analizar_armonia(const std::vector<float>& mono, float frecuencia) {
    Armonia r;
    const float largo = 2.0f * frecuencia;
    // Below 0.5 Hz the window is zero and no chords are produced. A tail shorter than one window
    // adds no chord but still counts toward the duration.
    const std::size_t ventana = largo >= 1.0f ? static_cast<std::size_t>(largo) : 0;
    const std::size_t ventanas = ventana == 0 ? 0 : mono.size() / ventana;
    std::array<double, 12> global{};
    double energia = 0.0, voz = 0.0;
    r.acordes.reserve(ventanas);
    for (std::size_t w = 0; w < ventanas; ++w) {
        const float* x = mono.data() + w * ventana;
        PerfilAlturas perfil{};
        // Steps through the window 16 samples at a time and stops 64 before its end. Example at
        // 44100 Hz: a difference of 0.02 gives 441 Hz, note 69.04, rounded to 69, class 9.
        for (std::size_t p = 0; p + 64 < ventana; p += 16) {
            float v = std::fabs(x[p + 1] - x[p]) * frecuencia * 0.5f;
            // Clamping keeps the log2 argument positive: a zero difference becomes 27.5 Hz, note
            // 21, class 9.
            v = std::clamp(v, 27.5f, 4186.0f);
            const long nota = std::lround(12.0f * std::log2(v / 440.0f) + 69.0f);
            // The double modulo keeps the class in 0..11 even for a negative note number.
            const std::size_t clase = static_cast<std::size_t>(((nota % 12) + 12) % 12);
            const float a = std::fabs(x[p]);
            perfil[clase] += a;
            global[clase] += a;
            energia += a;
            // Amplitude in the 300–3400 Hz band feeds the instrumental decision below.
            if (v >= 300.0f && v <= 3400.0f) voz += a;
        }
        float suma = 0.0f;
        for (float v : perfil) suma += v;
        // The floor avoids dividing by zero; a silent window keeps an all-zero profile.
        suma = std::max(suma, 0.000001f);
        for (float& v : perfil) v /= suma;
        AcordePaso paso = acorde_de_perfil(perfil);
        paso.t = 2.0f * static_cast<float>(w);
        r.acordes.push_back(std::move(paso));
    }
    r.tonalidad = tonalidad_de_perfil(global);
    r.secciones = plan_secciones(static_cast<double>(mono.size()) / static_cast<double>(frecuencia));
    // Instrumental when there is hardly any amplitude at all, or when less than 11% of it falls in
    // the voice band.
    r.es_instrumental = energia <= 0.0001 || voz / energia < 0.11;
    return r;
}

// ---------------------------------------------------------------- archivo

comun::Resultado<AnalisisAcustico> analizar_archivo(const std::string& ruta) {
    // Taken before the file is opened and held through decoding and analysis, so the slot covers
    // the peak memory.
    TurnoAnalisis turno;
    // Cleared so that a nonzero errno after a failure comes from this open; zero is reported as
    // not being a regular file.
    errno = 0;
    auto archivo = comun::abrir_archivo_regular(ruta);
    if (!archivo) {
        const int causa = errno;
        return comun::Fallo("No se pudo abrir " + comun::utf8_con_reemplazo(ruta) + ": " +
                            (causa != 0 ? std::strerror(causa) : "no es un archivo regular"));
    }
    std::string extension = ff::extension_de(ruta);
    // A non-UTF-8 extension is dropped and the container gets an empty hint.
    if (!comun::es_utf8_valido(extension)) extension.clear();
    // Ownership of the descriptor passes to the container.
    auto contenedor = ff::Contenedor::desde_descriptor(archivo->descriptor.soltar(), extension);
    if (!contenedor.ok()) return comun::Fallo("Formato no soportado: " + contenedor.error());
    (void)contenedor->leer_info_flujos();
    const std::optional<int> flujo = contenedor->flujo_audio_predeterminado();
    if (!flujo) return comun::Fallo("No se halló pista de audio");
    const ff::ParametrosAudio parametros = contenedor->parametros_audio(*flujo);
    // Sin canales declarados no hay cuadro que promediar.
    if (!parametros.canales) return comun::Fallo("Formato no soportado: sin canales");
    // A missing sample rate is assumed to be 44100 Hz.
    const std::uint32_t frecuencia = parametros.frecuencia.value_or(44100);

    auto lector = ff::LectorAudio::crear(std::move(contenedor).valor(), *flujo, false);
    if (!lector.ok()) return comun::Fallo("Fallo al instanciar decodificador: " + lector.error());

    // Una sola reserva: lo menor entre tres minutos y la duración declarada,
    // más un paquete. Sólo si la duración declarada se quedó corta se amplía,
    // y entonces de una vez a los tres minutos (nunca duplicando).
    const std::size_t limite = static_cast<std::size_t>(frecuencia) * SEGUNDOS_ANALIZADOS;
    std::size_t previsto = limite;
    if (parametros.cuadros && *parametros.cuadros > 0)
        previsto = static_cast<std::size_t>(std::min<std::uint64_t>(limite, *parametros.cuadros));
    std::vector<float> mono;
    while (mono.size() < limite) {
        const ff::PasoLectura paso = lector->siguiente();
        // Damaged packets are skipped; any other non-audio step ends decoding, and whatever was
        // read is analysed.
        if (paso == ff::PasoLectura::PaqueteDanado) continue;
        if (paso != ff::PasoLectura::Audio) break;
        const std::size_t cuadros = lector->cuadros();
        const std::uint32_t canales = lector->canales_salida();
        if (canales == 0) return comun::Fallo("Formato no soportado: sin canales");
        // Example: a declared 10 s at 44100 Hz first reserves 441,000 + cuadros. If the stream
        // runs longer, the next growth goes straight to 7,938,000 + cuadros. The loop stops once
        // the size reaches `limite`, so it overshoots by at most one packet.
        if (mono.size() + cuadros > mono.capacity()) {
            const std::size_t base = mono.capacity() == 0 ? previsto : limite;
            mono.reserve(std::max(mono.size(), base) + cuadros);
        }
        anadir_mono(lector->muestras(), cuadros, canales, mono);
    }
    if (mono.empty()) return comun::Fallo("El archivo no produjo muestras de audio legibles");

    const float r = static_cast<float>(frecuencia);
    AnalisisAcustico a;
    a.bpm = estimar_bpm(mono, r);
    Armonia armonia = analizar_armonia(mono, r);
    a.tonalidad = std::move(armonia.tonalidad);
    a.acordes = std::move(armonia.acordes);
    a.secciones = std::move(armonia.secciones);
    a.es_instrumental = armonia.es_instrumental;
    a.compas = "4/4";
    return a;
}

}  // namespace ridazer::musica
