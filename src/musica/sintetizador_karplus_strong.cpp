/*
 * Generates a plucked-string chord as mono float samples. planificar_rasgueo turns the chord
 * parameters into timed notes, and sintetizar_cuerda renders each note with a noise-filled delay
 * line sized by retardo_cuerda. rasguear_acorde sums the voices with their per-note gains, then
 * aplicar_cuerpo filters and saturates the mix in place. No state carries over between calls, and
 * each noise generator is seeded from the requested frequencies. Delay lengths and body filters
 * use a working rate of at least 22050 Hz, while sample counts use the requested rate.
 */
#include "musica/sintetizador_karplus_strong.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ridazer::musica {
namespace {

// Floor for the rate used to size delays and body filters: a 16000 Hz request is treated as 22050
// here, but sample counts still use 16000.
constexpr double TASA_MINIMA_TRABAJO = 22050.0;
constexpr double SEMILLA_MAXIMA = 4294967295.0;

// xorshift32 de Marsaglia.
std::uint32_t avanzar(std::uint32_t& estado) {
    // A zero state stays zero forever, which is why semilla_cuerda never returns 0.
    estado ^= estado << 13;
    estado ^= estado >> 17;
    estado ^= estado << 5;
    return estado;
}

// Un producto limitado a 0 … 2^32 − 1 y truncado; lo que no es número da 0.
std::uint32_t a_semilla(double valor) {
    // Written as a negated comparison so NaN also yields 0, since every comparison with NaN is
    // false.
    if (!(valor > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(valor, SEMILLA_MAXIMA));
}

// Example: 2.2 s at 44100 Hz gives 97020 samples; NaN, zero or negative products give 0.
std::size_t muestras_de(double segundos, double frecuencia) {
    const double n = std::round(segundos * frecuencia);
    if (!(n > 0.0)) return 0;
    return static_cast<std::size_t>(n);
}

double tasa_trabajo(std::uint32_t frecuencia_muestreo) {
    return std::max(static_cast<double>(frecuencia_muestreo), TASA_MINIMA_TRABAJO);
}

// One body resonance: centre in Hz, the q handed to PasoBanda, and the weight its output gets in
// the wet sum.
struct Resonador {
    double centro;
    double q;
    float ganancia;
};

// Four resonances plus the wet mix level; a mix at or below 0.001 skips the filters entirely.
struct Caja {
    std::array<Resonador, 4> filtros;
    float mezcla;
};

// Indexed by perfil_cuerpo; the last entry has zero mix, so that profile only saturates.
constexpr std::array<Caja, 4> CAJAS{{
    {{{{96, 11, 0.46F}, {204, 12.4, 0.40F}, {412, 15, 0.28F}, {1150, 8.4, 0.18F}}}, 0.55F},
    {{{{102, 11.6, 0.42F}, {218, 13, 0.36F}, {440, 16, 0.25F}, {1380, 9, 0.24F}}}, 0.52F},
    {{{{165, 12, 0.35F}, {340, 14.4, 0.40F}, {680, 17, 0.30F}, {1650, 10, 0.25F}}}, 0.48F},
    {{{{0, 1, 0.0F}, {0, 1, 0.0F}, {0, 1, 0.0F}, {0, 1, 0.0F}}}, 0.0F},
}};

// Paso de banda del recetario de ecualizadores, ganancia de pico 0 dB, en
// forma directa I.
struct PasoBanda {
    float b0 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    PasoBanda(double centro, double q, double tasa) {
        // The centre is capped at 0.45 of the rate, so w stays below 0.9π and sin(w) stays
        // positive.
        const double f = std::min(centro, 0.45 * tasa);
        const double w = 2.0 * std::numbers::pi * f / tasa;
        const double alfa = std::sin(w) / q;
        // Every coefficient is divided by a0 = 1 + alfa; the x1 term has zero weight, so only b0
        // and b2 are stored.
        b0 = static_cast<float>(alfa / (1.0 + alfa));
        b2 = static_cast<float>(-alfa / (1.0 + alfa));
        a1 = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alfa));
        a2 = static_cast<float>((1.0 - alfa) / (1.0 + alfa));
    }

    float procesar(float x) {
        // x1 is still shifted because it becomes x2 on the next sample.
        const float y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Example: an input of 1.0 gives tanh(0.88) ≈ 0.706, so even full-scale peaks are softened.
float saturar(float v) { return std::clamp(std::tanh(0.88F * v), -1.0F, 1.0F); }

}  // namespace

RetardoCuerda retardo_cuerda(double frecuencia_hz, std::uint32_t frecuencia_muestreo) {
    const double tasa = tasa_trabajo(frecuencia_muestreo);
    // NaN becomes 20 Hz; otherwise the pitch is held between 20 Hz and rate/2.5, which keeps d at
    // 2 or more.
    const double f = std::isnan(frecuencia_hz) ? 20.0 : std::clamp(frecuencia_hz, 20.0, tasa / 2.5);
    // Total loop delay in samples, minus the half sample that the two-point average adds. Example
    // at 44100 Hz and 110 Hz: d = 400.409, longitud 400, fraccion 0.409, coeficiente ≈ 0.4195.
    const double d = tasa / f - 0.5;
    RetardoCuerda r;
    r.longitud = std::max<std::size_t>(2, static_cast<std::size_t>(d));
    r.fraccion = d - static_cast<double>(r.longitud);
    r.coeficiente = static_cast<float>((1.0 - r.fraccion) / (1.0 + r.fraccion));
    return r;
}

std::uint32_t semilla_cuerda(double frecuencia_hz) {
    const std::uint32_t s = a_semilla(frecuencia_hz * 100.0);
    // Example: 110 Hz seeds 11000; NaN, zero, negative or sub-0.01 Hz frequencies truncate to 0
    // and get the fixed seed instead.
    return s == 0 ? 0x12345678U : s;
}

std::vector<float> sintetizar_cuerda(const ParametrosCuerda& p) {
    const std::size_t n = muestras_de(p.duracion_s, static_cast<double>(p.frecuencia_muestreo));
    std::vector<float> salida(n, 0.0F);
    // Zero duration returns an empty vector before any delay line is built.
    if (n == 0) return salida;

    const RetardoCuerda r = retardo_cuerda(p.frecuencia_hz, p.frecuencia_muestreo);
    const float c = r.coeficiente;
    const float brillo = std::clamp(p.brillo, 0.1F, 1.0F);
    const float g = std::clamp(p.decaimiento, 0.95F, 0.9995F);

    // Excitación: ruido pasado por un paso bajo de un polo, más oscuro cuanto
    // menor es el brillo.
    std::vector<float> linea(r.longitud);
    std::uint32_t estado = semilla_cuerda(p.frecuencia_hz);
    float y = 0.0F;
    for (float& celda : linea) {
        // Maps the 32-bit value onto [-1, 1).
        const float x = static_cast<float>(avanzar(estado)) / 4294967296.0F * 2.0F - 1.0F;
        // With brillo 1 this passes 0.85 × noise with no memory; at 0.1 the previous output keeps
        // 0.9 of its weight, darkening the burst.
        y = 0.85F * brillo * x + (1.0F - brillo) * y;
        celda = y;
    }

    // Lazo: promedio de dos puntos con pérdida y pasatodo para el retardo
    // fraccionario.
    std::size_t k = 0;
    float h_previa = 0.0F, v_previa = 0.0F, a_previa = 0.0F;
    for (float& muestra : salida) {
        const float h = linea[k];
        muestra = h;
        // Average of the current and previous head samples, scaled by g, so each trip round the
        // line loses energy.
        const float v = (h_previa + h) * g * 0.5F;
        // First-order allpass supplying the fractional delay; writing it back into the slot just
        // read makes the line length the integer part.
        const float a = v_previa + c * v - c * a_previa;
        linea[k] = a;
        if (++k == r.longitud) k = 0;
        h_previa = h;
        v_previa = v;
        a_previa = a;
    }
    return salida;
}

std::vector<NotaRasgueo> planificar_rasgueo(const ParametrosRasgueo& p) {
    std::vector<NotaRasgueo> notas;
    std::vector<std::size_t> voces;
    for (std::size_t i = 0; i < p.frecuencias.size(); ++i) {
        if (p.frecuencias[i] >= 20.0) voces.push_back(i);
    }
    if (voces.empty()) return notas;

    const std::size_t total = muestras_de(p.duracion_s, static_cast<double>(p.frecuencia_muestreo));
    const float por_ms = static_cast<float>(p.frecuencia_muestreo) / 1000.0F;
    // The seed uses only the first entry, muted or not; frecuencias cannot be empty here because
    // voces is not.
    std::uint32_t estado = a_semilla(p.frecuencias[0] * 1000.0) ^ 0x9E3779B9U;
    const auto nota = [&](std::size_t inicio, std::size_t posicion, float brillo, float decaimiento,
                          float ganancia) {
        notas.push_back({inicio, posicion, voces[posicion], brillo, decaimiento, ganancia});
    };

    if (p.articulacion == 1) {
        // rasgueo_ms sets the arpeggio spacing only above 60 ms; otherwise the spacing is 155 ms.
        const float separacion = p.rasgueo_ms > 60.0F ? p.rasgueo_ms : 155.0F;
        const float producto = por_ms * separacion;
        const auto paso = static_cast<std::size_t>(std::lround(producto));
        constexpr std::array<std::size_t, 8> PATRON{0, 1, 2, 3, 4, 3, 2, 1};
        for (std::size_t i = 0; i < PATRON.size(); ++i) {
            const std::size_t inicio = i * paso;
            if (inicio >= total) break;
            // With fewer than five voices the pattern is clipped: three voices play positions
            // 0,1,2,2,2,2,2,1.
            const std::size_t posicion = std::min(PATRON[i], voces.size() - 1);
            if (i == 0) {
                nota(inicio, posicion, 0.78F, 0.9982F, 0.44F);
            } else {
                nota(inicio, posicion, 0.68F, 0.9965F, 0.31F);
            }
        }
    } else if (p.articulacion == 2) {
        for (std::size_t v = 0; v < voces.size(); ++v) {
            // The same xorshift shifts as avanzar, split so the 0 to 3 ms delay is taken before
            // the final shift.
            std::uint32_t x = estado ^ (estado << 13);
            x ^= x >> 17;
            const float retraso = por_ms * static_cast<float>(x % 4);
            const auto inicio = static_cast<std::size_t>(std::lround(retraso));
            estado = x ^ (x << 5);
            // Skips rather than stops, because later voices draw their own delays.
            if (inicio >= total) continue;
            nota(inicio, v, 0.74F, 0.997F, v == 0 ? 0.38F : 0.28F);
        }
    } else {
        const float separacion = std::clamp(p.rasgueo_ms, 8.0F, 55.0F);
        float t = 0.0F;
        for (std::size_t v = 0; v < voces.size(); ++v) {
            if (v > 0) {
                // Each gap is scaled by a factor from 0.75 to 1.24; at 22 ms a gap falls between
                // 16.5 and about 27.3 ms.
                const float factor = static_cast<float>(avanzar(estado) % 50) / 100.0F + 0.75F;
                t += factor * separacion;
            }
            const float producto = por_ms * t;
            const auto inicio = static_cast<std::size_t>(std::lround(producto));
            // Stops at the first late voice, since t only grows.
            if (inicio >= total) break;
            nota(inicio, v, 0.72F, 0.9968F, v == 0 ? 0.40F : 0.33F);
        }
    }
    return notas;
}

void aplicar_cuerpo(std::vector<float>& muestras, std::uint8_t perfil_cuerpo, std::uint32_t frecuencia_muestreo) {
    // Out-of-range profiles use box 0.
    const Caja& caja = CAJAS[perfil_cuerpo < CAJAS.size() ? perfil_cuerpo : 0];
    const float m = caja.mezcla;
    if (m <= 0.001F) {
        for (float& x : muestras) x = saturar(x);
        return;
    }
    const double tasa = tasa_trabajo(frecuencia_muestreo);
    // Filter histories start at zero on every call, so no state carries across buffers.
    std::array<PasoBanda, 4> filtros{
        PasoBanda(caja.filtros[0].centro, caja.filtros[0].q, tasa),
        PasoBanda(caja.filtros[1].centro, caja.filtros[1].q, tasa),
        PasoBanda(caja.filtros[2].centro, caja.filtros[2].q, tasa),
        PasoBanda(caja.filtros[3].centro, caja.filtros[3].q, tasa),
    };
    // The dry level falls as the mix rises: a mix of 0.55 gives 0.8075.
    const float seco = 1.0F - 0.35F * m;
    for (float& x : muestras) {
        float humedo = 0.0F;
        // Each filter is fed the dry input in parallel, not the output of the previous filter.
        for (std::size_t i = 0; i < filtros.size(); ++i) humedo += filtros[i].procesar(x) * caja.filtros[i].ganancia;
        x = saturar(m * humedo + seco * x);
    }
}

std::vector<float> rasguear_acorde(const ParametrosRasgueo& p) {
    const std::size_t total = muestras_de(p.duracion_s, static_cast<double>(p.frecuencia_muestreo));
    std::vector<float> salida(total, 0.0F);
    const std::vector<NotaRasgueo> notas = planificar_rasgueo(p);
    if (notas.empty()) return salida;

    for (const NotaRasgueo& n : notas) {
        ParametrosCuerda cuerda;
        cuerda.frecuencia_hz = p.frecuencias[n.indice_frecuencia];
        // Each voice lasts from its start to the end of the chord.
        cuerda.duracion_s = static_cast<double>(total - n.inicio) / static_cast<double>(p.frecuencia_muestreo);
        cuerda.frecuencia_muestreo = p.frecuencia_muestreo;
        cuerda.brillo = n.brillo;
        cuerda.decaimiento = n.decaimiento;
        const std::vector<float> voz = sintetizar_cuerda(cuerda);
        // Caps the copy in case rounding in muestras_de makes the voice longer than the space
        // left.
        const std::size_t cabe = std::min(voz.size(), total - n.inicio);
        for (std::size_t i = 0; i < cabe; ++i) salida[n.inicio + i] += voz[i] * n.ganancia;
    }
    // The body runs once, over the summed voices.
    aplicar_cuerpo(salida, p.perfil_cuerpo, p.frecuencia_muestreo);
    return salida;
}

}  // namespace ridazer::musica
