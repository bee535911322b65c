/*
 * Measures pitch for a tuner and writes the readings as JSON. medir_tono_mpm gates on level, fills
 * estado.buffer_nsdf with a normalized square difference over a lag range, and picks and refines a
 * peak. It then names the nearest note relative to estado.a4_referencia_hz and sets the target
 * from the cents table of estado.temperamento, adding Goertzel harmonic levels and a
 * second-partial inharmonicity check. Each reading also advances estado.fase_estroboscopica, so
 * results depend on earlier calls. analizar_seis_cuerdas scans probes around each open string
 * without changing state, and estimar_a4_grabacion runs medir_tono_mpm over windows of a stereo
 * recording to estimate its A4.
 */
#include "musica/vertebra_afinador.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "comun/numeros_json.h"

namespace ridazer::musica {

std::string_view nombre_variante_temperamento(Temperamento t) {
    switch (t) {
        case Temperamento::Igual12TET: return "Igual12TET";
        case Temperamento::JustaZarlino: return "JustaZarlino";
        case Temperamento::Pitagorico: return "Pitagorico";
        case Temperamento::MesotonicoCuartoComa: return "MesotonicoCuartoComa";
        case Temperamento::WerckmeisterIII: return "WerckmeisterIII";
    }
    // Reached only for values outside the listed enumerators.
    return "Igual12TET";
}

std::string_view nombre_temperamento(Temperamento t) {
    switch (t) {
        case Temperamento::Igual12TET: return "12-TET (Temperamento Igual)";
        case Temperamento::JustaZarlino: return "Justa (Zarlino 5-Limit)";
        case Temperamento::Pitagorico: return "Pitagórico (Quintas 3/2)";
        case Temperamento::MesotonicoCuartoComa: return "Mesotónico 1/4 (Quirvano)";
        case Temperamento::WerckmeisterIII: return "Werckmeister III (Buen Temperamento)";
    }
    return "12-TET (Temperamento Igual)";
}

Temperamento temperamento_de_id(std::uint8_t id) {
    // Ids at or above NUM_TEMPERAMENTOS fall back to equal temperament instead of being cast to an
    // invalid value.
    return id < NUM_TEMPERAMENTOS ? static_cast<Temperamento>(id) : Temperamento::Igual12TET;
}

EstadoAfinador crear_afinador(std::size_t tamano_buffer) {
    EstadoAfinador e;
    // At least 2048 entries: a request for 1024 still gets 2048, though medir_tono_mpm analyses
    // only min(buffer size, cantidad) samples.
    e.buffer_nsdf.assign(std::max<std::size_t>(tamano_buffer, 2048), 0.0);
    return e;
}

namespace {

// Constantes de la medida.
constexpr std::size_t MUESTRAS_MINIMAS = 256;
constexpr double UMBRAL_RMS = 0.002;
constexpr double FRECUENCIA_MAXIMA_HZ = 2093.0;  // Do7
constexpr double FRECUENCIA_MINIMA_HZ = 27.5;    // La0
constexpr double PISO_DENOMINADOR_NSDF = 1e-12;
// A reading is dropped unless some key maximum reaches 0.35; the first maximum reaching 0.91 of
// the highest is chosen, which favours shorter lags.
constexpr double UMBRAL_MAXIMO_CLAVE = 0.35;
constexpr double FACTOR_SELECCION = 0.91;
constexpr std::size_t MAXIMOS_CLAVE = 16;
constexpr double LIMITE_ARMONICOS = 0.48;
constexpr double GANANCIA_ARMONICOS = 4.0;
constexpr double SONDA_BAJA = 0.995;
constexpr double SONDA_ALTA = 1.015;
constexpr double B_MAXIMA = 0.02;
constexpr double UMBRAL_ESTIRAMIENTO = 0.00005;
constexpr double ESTIRAMIENTO_MAXIMO_CENTS = 3.5;
// The strobe phase turns 0.025 rad for each cent of deviation, on every reading.
constexpr float RADIANES_POR_CENT = 0.025f;
constexpr double CENTS_BLOQUEO = 0.8;

// Cents of each pitch class counted from C, in NOMBRES_ANGLO order; index 9 is subtracted when the
// target is built, so each table is anchored on A.
constexpr std::array<double, 12> TABLA_IGUAL{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
constexpr std::array<double, 12> TABLA_ZARLINO{0,       111.731, 203.91,  315.641, 386.314,  498.045,
                                               590.224, 701.955, 813.686, 884.359, 1017.596, 1088.269};
constexpr std::array<double, 12> TABLA_PITAGORICA{0,      113.685, 203.91,  294.135, 407.82,  498.045,
                                                  611.73, 701.955, 815.64,  905.865, 996.09, 1109.775};
constexpr std::array<double, 12> TABLA_MESOTONICA{0,       76.049,  193.157, 310.265, 386.314,  503.422,
                                                  579.471, 696.578, 772.627, 889.735, 1006.843, 1082.892};
constexpr std::array<double, 12> TABLA_WERCKMEISTER{0,      90.225, 192.18, 294.135, 390.225, 498.045,
                                                    588.27, 696.09, 792.18, 888.27,  996.09,  1092.18};

constexpr std::array<std::string_view, 12> NOMBRES_ANGLO{"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};
constexpr std::array<std::string_view, 12> NOMBRES_LATINOS{"Do",  "Do#", "Re",  "Re#", "Mi",  "Fa",
                                                           "Fa#", "Sol", "Sol#", "La", "La#", "Si"};

// Magnitud de Goertzel a una frecuencia, normalizada por n / 2.
double goertzel(const float* x, std::size_t n, double frecuencia, double tasa) {
    const double coeficiente = 2.0 * std::cos(2.0 * std::numbers::pi * frecuencia / tasa);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double s0 = static_cast<double>(x[j]) + coeficiente * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Clamped at 0 so rounding cannot push a near-zero power below zero before the square root.
    const double potencia = std::max(0.0, s1 * s1 + s2 * s2 - coeficiente * s1 * s2);
    // Dividing by n/2 makes a sine of amplitude A on the probe frequency read about A.
    return std::sqrt(potencia) / (static_cast<double>(n) / 2.0);
}

// Magnitudes de Goertzel de varias frecuencias a la vez: cuatro filtros por
// pasada, independientes entre sí, para que el procesador los solape.
void goertzel_varias(const float* x, std::size_t n, const double* frecuencias, std::size_t cuantas, double tasa,
                     double* magnitudes) {
    std::size_t i = 0;
    // Blocks of four share one pass over the samples; the leftover frequencies use goertzel, which
    // gives the same per-frequency result.
    for (; i + 4 <= cuantas; i += 4) {
        double c[4], s1[4] = {0.0, 0.0, 0.0, 0.0}, s2[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t k = 0; k < 4; ++k) c[k] = 2.0 * std::cos(2.0 * std::numbers::pi * frecuencias[i + k] / tasa);
        for (std::size_t j = 0; j < n; ++j) {
            const double v = x[j];
            for (std::size_t k = 0; k < 4; ++k) {
                const double s0 = v + c[k] * s1[k] - s2[k];
                s2[k] = s1[k];
                s1[k] = s0;
            }
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const double potencia = std::max(0.0, s1[k] * s1[k] + s2[k] * s2[k] - c[k] * s1[k] * s2[k]);
            magnitudes[i + k] = std::sqrt(potencia) / (static_cast<double>(n) / 2.0);
        }
    }
    for (; i < cuantas; ++i) magnitudes[i] = goertzel(x, n, frecuencias[i], tasa);
}

// Valor de la función de diferencia cuadrada normalizada en un retardo, por
// suma directa: 2·Σ x[j]·x[j+τ] / Σ (x[j]² + x[j+τ]²), 0 con energía nula.
double nsdf(const float* x, std::size_t n, std::size_t tau) {
    // Cuatro sumas parciales independientes de cada término: el procesador las solapa.
    const std::size_t largo = n - tau;
    // Lagged view of the same samples; needs tau < n, which the caller keeps by holding tau at n/2
    // or below.
    const float* y = x + tau;
    double r4[4] = {0.0, 0.0, 0.0, 0.0}, m4[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t j = 0;
    for (; j + 4 <= largo; j += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const double a = x[j + k], b = y[j + k];
            r4[k] += a * b;
            m4[k] += a * a + b * b;
        }
    }
    double r = (r4[0] + r4[1]) + (r4[2] + r4[3]);
    double m = (m4[0] + m4[1]) + (m4[2] + m4[3]);
    for (; j < largo; ++j) {
        const double a = x[j], b = y[j];
        r += a * b;
        m += a * a + b * b;
    }
    // Una muestra infinita daría ∞/∞: cuenta como 0, igual que una energía nula.
    const double v = m > PISO_DENOMINADOR_NSDF ? 2.0 * r / m : 0.0;
    return std::isfinite(v) ? v : 0.0;
}

double redondear_centesimas(double v) { return std::round(v * 100.0) / 100.0; }
double redondear_decimas(double v) { return std::round(v * 10.0) / 10.0; }

// Floor division: -7 by 12 gives -1 where / gives 0, so notes below C-1 get the right octave and
// class.
std::int64_t division_entera_abajo(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

const std::array<double, 12>& tabla_cents_temperamento(Temperamento t) {
    switch (t) {
        case Temperamento::Igual12TET: return TABLA_IGUAL;
        case Temperamento::JustaZarlino: return TABLA_ZARLINO;
        case Temperamento::Pitagorico: return TABLA_PITAGORICA;
        case Temperamento::MesotonicoCuartoComa: return TABLA_MESOTONICA;
        case Temperamento::WerckmeisterIII: return TABLA_WERCKMEISTER;
    }
    return TABLA_IGUAL;
}

std::optional<LecturaAfinador> medir_tono_mpm(EstadoAfinador& estado, const float* x, std::size_t cantidad,
                                              std::uint32_t frecuencia_muestreo) {
    std::vector<double>& h = estado.buffer_nsdf;
    const std::size_t n = std::min(h.size(), cantidad);
    // Fewer than 256 usable samples, a zero rate or no input gives no reading.
    if (n < MUESTRAS_MINIMAS || frecuencia_muestreo == 0 || x == nullptr) return std::nullopt;
    const double tasa = static_cast<double>(frecuencia_muestreo);

    double energia = 0.0;
    for (std::size_t j = 0; j < n; ++j) energia += static_cast<double>(x[j]) * static_cast<double>(x[j]);
    // Near-silence below 0.002 RMS gives no reading.
    if (std::sqrt(energia / static_cast<double>(n)) < UMBRAL_RMS) return std::nullopt;

    // At 44100 Hz, tau_min is 21 and tau_max is min(1604, n/2); with 2048 samples that is 1024, so
    // the lowest measurable pitch is about 43 Hz, not 27.5 Hz.
    const std::size_t tau_min = std::max<std::size_t>(static_cast<std::size_t>(std::floor(tasa / FRECUENCIA_MAXIMA_HZ)), 2);
    const std::size_t tau_max =
        std::min(static_cast<std::size_t>(std::ceil(tasa / FRECUENCIA_MINIMA_HZ)), n / 2);
    if (tau_min >= tau_max) return std::nullopt;

    // Función de diferencia cuadrada normalizada, como suma directa.
    std::fill(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(tau_min), 0.0);
    // Indices stay below h.size() because tau_max ≤ n/2 and n ≤ h.size(); entries below tau_min
    // are zeroed because the buffer is reused.
    for (std::size_t tau = tau_min; tau <= tau_max; ++tau) h[tau] = nsdf(x, n, tau);

    // Máximos clave: el mayor de cada tramo positivo tras el lóbulo del retardo 0.
    std::array<std::pair<std::size_t, double>, MAXIMOS_CLAVE> maximos{};
    std::size_t guardados = 0;
    std::size_t tau = tau_min;
    while (tau <= tau_max && h[tau] > 0.0) ++tau;
    while (tau <= tau_max) {
        while (tau <= tau_max && h[tau] <= 0.0) ++tau;
        if (tau > tau_max) break;
        std::size_t mejor = tau;
        while (tau <= tau_max && h[tau] > 0.0) {
            if (h[tau] > h[mejor]) mejor = tau;
            ++tau;
        }
        // At most 16 maxima are kept; positive runs after that are scanned but ignored.
        if (h[mejor] > 0.0 && guardados < MAXIMOS_CLAVE) maximos[guardados++] = {mejor, h[mejor]};
    }
    if (guardados == 0) return std::nullopt;
    double h_max = 0.0;
    for (std::size_t i = 0; i < guardados; ++i) h_max = std::max(h_max, maximos[i].second);
    if (h_max < UMBRAL_MAXIMO_CLAVE) return std::nullopt;

    // The loop always breaks, since the highest maximum meets its own threshold.
    std::size_t elegido = maximos[0].first;
    double claridad = maximos[0].second;
    for (std::size_t i = 0; i < guardados; ++i) {
        if (maximos[i].second >= FACTOR_SELECCION * h_max) {
            elegido = maximos[i].first;
            claridad = maximos[i].second;
            break;
        }
    }

    // Refinado parabólico alrededor del máximo elegido.
    double tau_fino = static_cast<double>(elegido);
    // Refines only when both neighbours lie inside the computed range.
    if (elegido > tau_min && elegido < tau_max) {
        const double a = h[elegido - 1], b = h[elegido], d = h[elegido + 1];
        const double s = 2.0 * b - a - d;
        // Vertex of the parabola through three points. Example: 0.8, 0.9, 0.85 give s = 0.15 and
        // delta ≈ 0.167; the clamp keeps the shift within half a lag.
        const double delta = std::abs(2.0 * s) > PISO_DENOMINADOR_NSDF ? std::clamp((d - a) / (2.0 * s), -0.5, 0.5) : 0.0;
        tau_fino += delta;
    }
    const double f = tasa / tau_fino;

    // Nota más cercana y su objetivo en el temperamento.
    const double semitonos = std::round(12.0 * std::log2(f / estado.a4_referencia_hz));
    const std::int32_t k = std::isfinite(semitonos) ? static_cast<std::int32_t>(std::clamp(semitonos, -1e6, 1e6)) : 0;
    // Example with A4 = 440 and f = 110: k = -24, w = 45, grupo 3, clase 9 (A), octava 2, and the
    // equal-temperament target is 440 × 2^-2 = 110.
    const std::int64_t w = static_cast<std::int64_t>(k) + 69;
    const std::int64_t grupo = division_entera_abajo(w, 12);
    const auto clase = static_cast<std::size_t>(w - grupo * 12);
    const std::int32_t octava = static_cast<std::int32_t>(grupo - 1);
    const std::array<double, 12>& tabla = tabla_cents_temperamento(estado.temperamento);
    double objetivo = estado.a4_referencia_hz *
                      std::exp2((tabla[clase] - tabla[9] + static_cast<double>(grupo - 5) * 1200.0) / 1200.0);

    // Los armónicos bajo 0,48 × la frecuencia de muestreo (los de encima valen
    // 0) y las tres sondas del segundo parcial, en una sola tanda de filtros.
    LecturaAfinador l;
    std::array<double, 16 + 3> frecuencias{}, magnitudes{};
    std::size_t armonicos = 0;
    // Up to 16 harmonics, stopping before 0.48 × rate: f = 2000 Hz at 44100 Hz yields 10.
    while (armonicos < l.armonicos_16.size() &&
           static_cast<double>(armonicos + 1) * f < LIMITE_ARMONICOS * tasa) {
        frecuencias[armonicos] = static_cast<double>(armonicos + 1) * f;
        ++armonicos;
    }
    // The three second-partial probes go straight after the last harmonic, so all filters share
    // one pass.
    frecuencias[armonicos] = 2.0 * f;
    frecuencias[armonicos + 1] = SONDA_BAJA * 2.0 * f;
    frecuencias[armonicos + 2] = SONDA_ALTA * 2.0 * f;
    goertzel_varias(x, n, frecuencias.data(), armonicos + 3, tasa, magnitudes.data());
    for (std::size_t i = 0; i < armonicos; ++i)
        l.armonicos_16[i] = static_cast<float>(std::min(1.0, GANANCIA_ARMONICOS * magnitudes[i]));

    // Segundo parcial: si suena más alto que 2f, la cuerda es inarmónica.
    double f2 = 2.0 * f;
    const double en_2f = magnitudes[armonicos], bajo = magnitudes[armonicos + 1], alto = magnitudes[armonicos + 2];
    // The high probe counts only when it beats both 2f and the low probe; the low probe alone
    // never moves f2.
    if (alto > en_2f && alto > bajo) f2 = SONDA_ALTA * 2.0 * f;
    // b can only be 0 or (1.015² − 1)/4 ≈ 0.00756, both inside the clamp.
    double b = std::clamp((std::pow(f2 / (2.0 * f), 2.0) - 1.0) * 0.25, 0.0, B_MAXIMA);

    if (b > UMBRAL_ESTIRAMIENTO && estado.estiramiento) {
        const double octavas = static_cast<double>(k) / 12.0;
        // The stretch grows with the square of the octave distance from A4 and keeps its sign:
        // with b ≈ 0.00756 it is capped at 3.5 cents, so k = -24 lowers the target by 14 cents.
        objetivo *= std::exp2(std::min(12000.0 * b, ESTIRAMIENTO_MAXIMO_CENTS) * octavas * std::abs(octavas) / 1200.0);
    }
    double cents = objetivo > 0.0 ? 1200.0 * std::log2(f / objetivo) : 0.0;
    // A zero, negative or NaN frequency reports zero deviation and zero inharmonicity.
    if (!(f > 0.0)) {
        cents = 0.0;
        b = 0.0;
    }

    // fmod keeps the sign of its first argument, so a negative result is wrapped into [0, 2π) on
    // the next line.
    float fase = std::fmod(estado.fase_estroboscopica + static_cast<float>(cents) * RADIANES_POR_CENT,
                           2.0f * std::numbers::pi_v<float>);
    if (fase < 0.0f) fase += 2.0f * std::numbers::pi_v<float>;
    estado.fase_estroboscopica = fase;

    l.frecuencia_medida_hz = redondear_centesimas(f);
    l.frecuencia_objetivo_hz = redondear_centesimas(objetivo);
    l.nota_anglo = std::string(NOMBRES_ANGLO[clase]) + std::to_string(octava);
    l.nota_latina = std::string(NOMBRES_LATINOS[clase]) + std::to_string(octava);
    l.octava = octava;
    l.desviacion_cents = redondear_centesimas(cents);
    l.claridad_nsdf = static_cast<float>(claridad);
    l.inarmonicidad_b = b;
    l.fase_estroboscopica_rad = fase;
    // Locked within ±0.8 cents of the target.
    l.afinado_bloqueado = std::abs(cents) <= CENTS_BLOQUEO;
    l.temperamento_nombre = std::string(nombre_temperamento(estado.temperamento));
    return l;
}

// Appends to salida without clearing it, with the keys in a fixed order.
void serializar_lectura_afinador(const LecturaAfinador& l, std::string& salida) {
    salida += "{\"frecuencia_medida_hz\":";
    salida += comun::json_doble(l.frecuencia_medida_hz);
    salida += ",\"frecuencia_objetivo_hz\":";
    salida += comun::json_doble(l.frecuencia_objetivo_hz);
    salida += ",\"nota_anglo\":";
    comun::escribir_texto_json(salida, l.nota_anglo);
    salida += ",\"nota_latina\":";
    comun::escribir_texto_json(salida, l.nota_latina);
    salida += ",\"octava\":";
    salida += std::to_string(l.octava);
    salida += ",\"desviacion_cents\":";
    salida += comun::json_doble(l.desviacion_cents);
    salida += ",\"claridad_nsdf\":";
    salida += comun::json_flotante(l.claridad_nsdf);
    salida += ",\"inarmonicidad_b\":";
    salida += comun::json_doble(l.inarmonicidad_b);
    salida += ",\"fase_estroboscopica_rad\":";
    salida += comun::json_flotante(l.fase_estroboscopica_rad);
    salida += ",\"armonicos_16\":[";
    // Writes all entries, including harmonics above the limit that were never filled.
    for (std::size_t i = 0; i < l.armonicos_16.size(); ++i) {
        if (i > 0) salida += ',';
        salida += comun::json_flotante(l.armonicos_16[i]);
    }
    salida += "],\"afinado_bloqueado\":";
    salida += l.afinado_bloqueado ? "true" : "false";
    salida += ",\"temperamento_nombre\":";
    comun::escribir_texto_json(salida, l.temperamento_nombre);
    salida += '}';
}

std::array<LecturaCuerda, 6> analizar_seis_cuerdas(const EstadoAfinador& estado, const float* x, std::size_t c,
                                                   std::uint32_t frecuencia_muestreo) {
    constexpr int SONDAS_POR_LADO = 25;  // 51 sondas, 2 cents entre una y otra
    constexpr double GANANCIA_ENERGIA = 5.0;
    // String targets scale with the reference: A4 = 442 raises every open string by 442/440.
    const double escala = estado.a4_referencia_hz / 440.0;
    // La frecuencia real de la entrada, sin suelo: un micrófono de 16 kHz
    // analizado como si fuera de 44,1 kHz lee cada cuerda desplazada.
    const double tasa = static_cast<double>(frecuencia_muestreo);
    const bool hay_senal = c > 0 && x != nullptr && frecuencia_muestreo > 0;
    std::array<LecturaCuerda, 6> lecturas{};
    for (std::size_t i = 0; i < CUERDAS_GUITARRA.size(); ++i) {
        const CuerdaAlAire& cuerda = CUERDAS_GUITARRA[i];
        const double esperada = cuerda.frecuencia_hz * escala;
        double detectada = esperada;
        double energia = 0.0;
        if (hay_senal) {
            std::array<double, 2 * SONDAS_POR_LADO + 1> sondas{}, magnitudes{};
            for (int j = -SONDAS_POR_LADO; j <= SONDAS_POR_LADO; ++j)
                sondas[static_cast<std::size_t>(j + SONDAS_POR_LADO)] = esperada * std::exp2(2.0 * j / 1200.0);
            goertzel_varias(x, c, sondas.data(), sondas.size(), tasa, magnitudes.data());
            // La primera sonda más fuerte; con todo a 0 queda la esperada.
            double mejor = 0.0;
            for (std::size_t j = 0; j < sondas.size(); ++j) {
                // Strict comparison keeps the earliest probe on ties.
                if (magnitudes[j] > mejor) {
                    mejor = magnitudes[j];
                    detectada = sondas[j];
                }
            }
            // The ×5 gain, clamped to 1 below, turns a best magnitude of 0.2 or more into full
            // energy.
            energia = GANANCIA_ENERGIA * mejor;
        }
        const double cents =
            esperada > 0.0 && detectada > 0.0 ? redondear_decimas(1200.0 * std::log2(detectada / esperada)) : 0.0;
        LecturaCuerda& l = lecturas[i];
        l.numero_cuerda = cuerda.numero;
        l.nombre = cuerda.nombre;
        l.frecuencia_esperada_hz = redondear_centesimas(esperada);
        l.frecuencia_detectada_hz = redondear_centesimas(detectada);
        l.desviacion_cents = cents;
        l.energia = static_cast<float>(std::clamp(energia, 0.0, 1.0));
    }
    return lecturas;
}

// Appends to salida without clearing it.
void serializar_lectura_cuerda(const LecturaCuerda& l, std::string& salida) {
    salida += "{\"numero_cuerda\":";
    salida += std::to_string(l.numero_cuerda);
    salida += ",\"nombre\":";
    comun::escribir_texto_json(salida, l.nombre);
    salida += ",\"frecuencia_esperada_hz\":";
    salida += comun::json_doble(l.frecuencia_esperada_hz);
    salida += ",\"frecuencia_detectada_hz\":";
    salida += comun::json_doble(l.frecuencia_detectada_hz);
    salida += ",\"desviacion_cents\":";
    salida += comun::json_doble(l.desviacion_cents);
    salida += ",\"energia\":";
    salida += comun::json_flotante(l.energia);
    salida += '}';
}

double estimar_a4_grabacion(const float* x, std::size_t c, std::uint32_t frecuencia_muestreo) {
    constexpr double A4_NEUTRO = 440.0;
    constexpr std::size_t MUESTRAS_MINIMAS_GRABACION = 1024;
    constexpr std::size_t VENTANA_MAXIMA = 2048;
    constexpr std::size_t SALTO = 512;
    constexpr double CLARIDAD_MINIMA = 0.4;
    constexpr double DESVIACION_MAXIMA_NOTA = 48.0;
    constexpr double DESVIACION_MAXIMA = 45.0;
    constexpr double PESO_MINIMO = 0.0001;
    if (frecuencia_muestreo == 0 || c < MUESTRAS_MINIMAS_GRABACION || x == nullptr) return A4_NEUTRO;

    // The input is read as interleaved stereo frames; an odd final sample is dropped.
    const std::size_t cuadros = c / 2;
    std::vector<float> mono(cuadros);
    for (std::size_t i = 0; i < cuadros; ++i) mono[i] = (x[2 * i] + x[2 * i + 1]) * 0.5f;

    EstadoAfinador estado = crear_afinador(VENTANA_MAXIMA);
    const std::size_t largo = std::min(cuadros, VENTANA_MAXIMA);
    double s = 0.0, co = 0.0, w = 0.0;
    // Windows of up to 2048 frames every 512; c ≥ 1024 gives at least 512 frames, so at least one
    // window runs. With 4096 frames, windows start at 0, 512, 1024, 1536 and 2048.
    for (std::size_t inicio = 0; inicio + largo <= cuadros; inicio += SALTO) {
        const auto l = medir_tono_mpm(estado, mono.data() + inicio, largo, frecuencia_muestreo);
        if (!l || !(l->claridad_nsdf > CLARIDAD_MINIMA)) continue;
        const double f = l->frecuencia_medida_hz;
        if (f < 25.0 || f > 2200.0) continue;
        const double p = 12.0 * std::log2(f / A4_NEUTRO) + 69.0;
        // Cents from the nearest equal-tempered note at 440 Hz: 445 Hz gives p ≈ 69.196 and d ≈
        // +19.6.
        const double d = (p - std::round(p)) * 100.0;
        if (std::abs(d) > DESVIACION_MAXIMA_NOTA) continue;
        // Maps ±50 cents onto ±π, so readings just either side of a half-semitone average as
        // neighbours instead of cancelling.
        const double angulo = 2.0 * std::numbers::pi * d / 100.0;
        // Weighting by clarity squared lets clean windows dominate.
        const double peso = static_cast<double>(l->claridad_nsdf) * static_cast<double>(l->claridad_nsdf);
        s += peso * std::sin(angulo);
        co += peso * std::cos(angulo);
        w += peso;
    }
    // With no usable windows the neutral 440 Hz is returned.
    if (!(w > PESO_MINIMO)) return A4_NEUTRO;
    const double d = std::clamp(std::atan2(s, co) / (2.0 * std::numbers::pi) * 100.0, -DESVIACION_MAXIMA,
                                DESVIACION_MAXIMA);
    // Example: a mean deviation of +10 cents gives 440 × 2^(10/1200) ≈ 442.55, rounded to 442.5
    // Hz.
    return std::round(A4_NEUTRO * std::exp2(d / 1200.0) * 10.0) / 10.0;
}

}  // namespace ridazer::musica
