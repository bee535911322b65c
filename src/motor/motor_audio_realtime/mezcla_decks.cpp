// Lectura de los decks y mezcla, cuadro a cuadro en el hilo del motor: sin
// reservas, sin cerrojos, sin E/S. Cada deck lee su pista a través de su
// ventana privada de 2.048 muestras, que se rellena sin esperar nunca al
// decodificador.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "motor/motor_audio_realtime/decks.h"

namespace ridazer::motor {

namespace {

constexpr float UMBRAL_RECORTE = 0.8912509f;  // −1 dBFS
constexpr float TECHO_RECORTE = 0.999f;
constexpr float RAIZ_MEDIO = 0.7071f;

// Rellena la ventana desde la muestra i (si está decodificada).
void rellenar(EstadoDeck& d, std::uint64_t i) {
    const std::size_t n = d.datos.muestras->copiar(i, d.ventana);
    if (n > 0) {
        d.ventana_inicio = i;
        d.ventana_fin = i + n;
    }
}

// Sin muestra en la ventana: fin de pista si ya está toda y no hay más; si no,
// silencio sin avanzar (el decodificador va por detrás).
void sin_muestra(EstadoDeck& d, std::uint64_t i) {
    const bool completa = d.datos.muestras->completa();
    const std::uint64_t decodificadas = d.datos.muestras->decodificadas();
    if (i + 1 < decodificadas) return;  // la copia no llegó: silencio, sin avanzar
    if (completa) {
        d.reproduciendo = false;
        d.terminada = true;
    }
}

}  // namespace

// --- leyes de mezcla ----------------------------------------------------------

GananciasCrossfader ganancias_crossfader(float x) {
    const double v = std::isnan(x) ? 0.0 : std::clamp(static_cast<double>(x), 0.0, 1.0);
    const double angulo = v * std::numbers::pi / 2.0;
    return {static_cast<float>(std::cos(angulo)), static_cast<float>(std::sin(angulo))};
}

float curva_low_swap(float x) {
    const float v = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    return 3.0f * v * v - 2.0f * v * v * v;
}

float ganancia_aislador(const std::array<float, 3>& db) {
    auto g = [](float d) { return d <= -48.0f ? 0.0f : std::pow(10.0f, d / 20.0f); };
    return 0.33f * g(db[0]) + 0.34f * g(db[1]) + 0.33f * g(db[2]);
}

float recorte_suave(float v) {
    const float a = std::fabs(v);
    if (!(a > UMBRAL_RECORTE)) return v;
    const float e = a - UMBRAL_RECORTE;
    const float m = std::min(UMBRAL_RECORTE + e / (1.0f + 0.5f * e), TECHO_RECORTE);
    return std::copysign(m, v);
}

void disenar_filtro_deck(FiltroDeck& f, float valor, std::uint32_t tasa) {
    f.diseno = filtro_fx_deck(valor);
    if (f.diseno.tipo == FiltroFx::Tipo::Apagado) {
        f.activo = false;
        f.biquad.activo = false;
        f.biquad.limpiar_estado();
        return;
    }
    f.activo = true;
    f.biquad.activo = true;
    const TipoBiquad tipo =
        f.diseno.tipo == FiltroFx::Tipo::PasoBajo ? TipoBiquad::PasoBajo : TipoBiquad::PasoAlto;
    disenar_biquad(f.biquad, tipo, static_cast<float>(f.diseno.frecuencia), 0.0f, 1.0f, tasa);
}

// --- lectura de un deck -----------------------------------------------------------

namespace {
// Una muestra no finita de la pista (un archivo de coma flotante puede
// traerlas) entra en la mezcla como silencio.
inline float finita(float v) { return std::isfinite(v) ? v : 0.0f; }
}  // namespace

namespace {
// Los 17 cuadros de f − 7 a f + 9 en `cuadros` (los anteriores al comienzo
// de la pista son silencio). false si la ventana no los tiene ni los puede
// tener (el decodificador va por detrás o la pista se acaba antes).
bool cuadros_para_sinc(EstadoDeck& d, std::uint64_t f, float* cuadros) {
    const std::uint64_t desde = 2 * (f >= CUADROS_ANTES_SINC ? f - CUADROS_ANTES_SINC : 0);
    const std::uint64_t hasta = 2 * (f + CUADROS_SINC - CUADROS_ANTES_SINC);  // excluido
    if (d.ventana_inicio > desde || d.ventana_fin < hasta) rellenar(d, desde);
    if (d.ventana_inicio > desde || d.ventana_fin < hasta) return false;
    for (std::size_t c = 0; c < CUADROS_SINC; ++c) {
        if (f + c < CUADROS_ANTES_SINC) {
            cuadros[2 * c] = cuadros[2 * c + 1] = 0.0f;
            continue;
        }
        const auto k = static_cast<std::size_t>(2 * (f + c - CUADROS_ANTES_SINC) - d.ventana_inicio);
        cuadros[2 * c] = finita(d.ventana[k]);
        cuadros[2 * c + 1] = finita(d.ventana[k + 1]);
    }
    return true;
}
}  // namespace

bool lectura_directa(const EstadoDeck& d, std::uint32_t tasa_dispositivo) {
    return std::fabs(d.ratio - 1.0) < 0.0001 && (tasa_dispositivo == 0 || d.datos.tasa == tasa_dispositivo);
}

bool leer_deck(EstadoDeck& d, std::uint32_t tasa_dispositivo, ParEstereo& par, const ResamplerSinc* sinc) {
    if (!d.cargado || !d.datos.muestras) return false;
    const std::uint32_t R = d.datos.tasa;
    const std::uint32_t D = tasa_dispositivo;
    std::uint64_t f = cuadros_saturados(std::floor(d.posicion_frames));

    // Fin de pista (una pista de hoja CUE termina en su propio final).
    if (R != 0 && d.datos.duracion_segundos > 0.0) {
        const std::uint64_t fin = cuadros_saturados((d.datos.duracion_segundos + d.datos.offset_segundos) * R);
        if (f >= fin) {
            d.reproduciendo = false;
            d.terminada = true;
            return false;
        }
    }
    // Bucle.
    if (d.loop_activo && d.loop_inicio < d.loop_fin && f >= d.loop_fin) {
        d.ir_a_cuadro(d.loop_inicio);
        f = d.loop_inicio;
    }

    // Lectura directa: misma tasa y velocidad 1.
    if (lectura_directa(d, D)) {
        const std::uint64_t i = d.posicion;
        if (d.ventana_fin < i + 2 || i < d.ventana_inicio) rellenar(d, i);
        if (i + 1 < d.ventana_fin && i >= d.ventana_inicio) {
            const std::size_t k = static_cast<std::size_t>(i - d.ventana_inicio);
            par.l = finita(d.ventana[k]);
            par.r = finita(d.ventana[k + 1]);
            d.posicion = i + 2;
            d.posicion_frames = static_cast<double>(d.posicion / 2);
            return true;
        }
        sin_muestra(d, i);
        return false;
    }

    // Interpolación lineal a la tasa del dispositivo y la velocidad del deck.
    const double paso = (D != 0 ? static_cast<double>(R) / static_cast<double>(D) : 1.0) *
                        (d.ratio > 0.1 && d.ratio < 4.0 ? d.ratio : 1.0);
    if (f > std::numeric_limits<std::uint64_t>::max() / 2 - 4) return false;
    const std::uint64_t i = 2 * f;
    const double frac = d.posicion_frames - static_cast<double>(f);
    // Por la tabla del remuestreador cuando el paso no es exactamente 1.
    if (sinc && paso != 1.0) {
        float cuadros[2 * CUADROS_SINC];
        if (cuadros_para_sinc(d, f, cuadros)) {
            sinc->interpolar(cuadros, frac, par.l, par.r);
            par.l = finita(par.l);
            par.r = finita(par.r);
            d.posicion_frames += paso;
            d.posicion = 2 * cuadros_saturados(std::floor(d.posicion_frames));
            return true;
        }
    }
    if (d.ventana_fin < i + 4 || i < d.ventana_inicio) rellenar(d, i);
    if (i >= d.ventana_inicio && i + 1 < d.ventana_fin) {
        const std::size_t k = static_cast<std::size_t>(i - d.ventana_inicio);
        if (i + 3 < d.ventana_fin) {
            const double l0 = d.ventana[k], r0 = d.ventana[k + 1];
            const double l1 = d.ventana[k + 2], r1 = d.ventana[k + 3];
            par.l = finita(static_cast<float>(l0 + frac * (l1 - l0)));
            par.r = finita(static_cast<float>(r0 + frac * (r1 - r0)));
        } else {
            par.l = finita(d.ventana[k]);
            par.r = finita(d.ventana[k + 1]);
        }
        d.posicion_frames += paso;
        d.posicion = 2 * cuadros_saturados(std::floor(d.posicion_frames));
        return true;
    }
    sin_muestra(d, i);
    return false;
}

// --- mezcla -------------------------------------------------------------------------

void preparar_bloque_mezcla(EstadoDecks& m) {
    GananciasBloque& g = m.ganancias;
    const GananciasCrossfader c = ganancias_crossfader(m.crossfader);
    g.ga = c.a;
    g.gb = c.b;
    g.s = curva_low_swap(m.crossfader);
    const EstadoDeck* decks[2] = {&m.a, &m.b};
    for (int k = 0; k < 2; ++k) {
        float v = m.fader[k];
        if (m.doble_bandeja) v *= decks[k]->datos.ganancia_sonoridad * ganancia_aislador(m.isolador[k]);
        g.deck[k] = v;
    }
}

namespace {

// Filtro de un solo mando y ganancias del deck sobre su par.
void procesar_deck(FiltroDeck& f, float ganancia, ParEstereo& p) {
    if (f.activo) {
        double l = p.l, r = p.r;
        f.biquad.procesar_par(l, r);
        p.l = static_cast<float>(l);
        p.r = static_cast<float>(r);
    }
    p.l *= ganancia;
    p.r *= ganancia;
}

}  // namespace

CuadroDecks leer_y_mezclar_decks(EstadoDecks& m, std::uint32_t tasa, const ResamplerSinc* sinc_a) {
    CuadroDecks c;
    ParEstereo a, b;
    if (m.a.reproduciendo) c.produjo_a = leer_deck(m.a, tasa, a, sinc_a);
    if (m.doble_bandeja && m.b.reproduciendo) c.produjo_b = leer_deck(m.b, tasa, b);
    if (m.cue_render && m.cue.reproduciendo) c.produjo_cue = leer_deck(m.cue, tasa, c.cue);

    if (c.produjo_a) procesar_deck(m.filtro[0], m.ganancias.deck[0], a);
    if (c.produjo_b) procesar_deck(m.filtro[1], m.ganancias.deck[1], b);

    if (!m.doble_bandeja) {
        if (c.produjo_a) c.musica = a;
        return c;
    }

    const GananciasBloque& g = m.ganancias;
    ParEstereo mez;
    if (c.produjo_a && c.produjo_b) {
        if (m.low_swap) {
            auto& lo = m.estado_low_swap;  // B izq/der, A izq/der
            lo[0] += 0.05f * (b.l - lo[0]);
            lo[1] += 0.05f * (b.r - lo[1]);
            lo[2] += 0.05f * (a.l - lo[2]);
            lo[3] += 0.05f * (a.r - lo[3]);
            mez.l = (1.0f - g.s) * lo[2] + g.s * lo[0] + g.ga * (a.l - lo[2]) + g.gb * (b.l - lo[0]);
            mez.r = (1.0f - g.s) * lo[3] + g.s * lo[1] + g.ga * (a.r - lo[3]) + g.gb * (b.r - lo[1]);
            if (!std::isfinite(mez.l) || !std::isfinite(mez.r)) {  // el estado no guarda lo no finito
                lo = {};
                mez = {};
            }
        } else {
            mez.l = g.ga * a.l + g.gb * b.l;
            mez.r = g.ga * a.r + g.gb * b.r;
        }
    } else if (c.produjo_a) {
        const float k = m.b.reproduciendo ? g.ga : 1.0f;
        mez = {a.l * k, a.r * k};
    } else if (c.produjo_b) {
        const float k = m.a.reproduciendo ? g.gb : 1.0f;
        mez = {b.l * k, b.r * k};
    }
    c.musica = {recorte_suave(mez.l), recorte_suave(mez.r)};
    return c;
}

bool enrutar_cue(const EstadoDecks& m, const CuadroDecks& c, ParEstereo& principal, ParEstereo& salida_cue) {
    if (!c.produjo_cue) {
        salida_cue = {};
        return true;
    }
    const float v = m.cue_volumen;
    salida_cue = {std::clamp(v * c.cue.l, -1.0f, 1.0f), std::clamp(v * c.cue.r, -1.0f, 1.0f)};
    if (m.cue_modo == 2) {
        const float k = m.cue_mezcla;
        principal.l = (1.0f - k) * principal.l + v * k * c.cue.l;
        principal.r = (1.0f - k) * principal.r + v * k * c.cue.r;
        return false;
    }
    if (m.cue_modo == 1 && m.cue_abierta) return true;  // el cue va sólo a su salida
    // División: el programa en un oído y el cue en el otro.
    const float programa = (principal.l + principal.r) * RAIZ_MEDIO;
    principal.r = (c.cue.l + c.cue.r) * RAIZ_MEDIO * v;
    principal.l = programa;
    return false;
}

}  // namespace ridazer::motor
