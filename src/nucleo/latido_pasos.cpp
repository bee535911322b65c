/*
 * Implements one UI heartbeat as separate functions. latido reads the audio engine's atomics, runs
 * the silence watchdog, fills the 1,024-sample visual block, runs the analyzer at a cadence set by
 * the load level, mirrors values into telemetry, and sends scripts to the page through the
 * notificar hook. EstadoLatido carries the block, the last analysis and the last pulse text
 * between calls. CeldasLatido holds shared atomics, all written with relaxed ordering.
 */
#include "nucleo/latido_pasos.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "comun/consola.h"

namespace ridazer::nucleo {
namespace {

// The static_assert pins this prefix at 75 characters, so editing the function name breaks the
// build until the assert is updated.
constexpr std::string_view PREFIJO_PULSO =
    "if(window.__pulsoTelemetriaNativa60Fps)window.__pulsoTelemetriaNativa60Fps(";
static_assert(PREFIJO_PULSO.size() == 75);

// An all-zero Bark spectrum, copied to telemetry while nothing plays so it does not keep the last
// spectrum from playback.
constexpr std::array<float, BANDAS_BARK> BARK_CERO{};

// Número con decimales fijos para un guion de la página: 0 si no es finito.
void decimal(std::string& s, float v, int decimales) {
    if (!std::isfinite(v)) {
        s.push_back('0');
        return;
    }
    // "{:.{}f}" takes the precision from the second argument; e.g. v = 0.5f with 3 decimals
    // appends "0.500".
    fmt::format_to(std::back_inserter(s), "{:.{}f}", v, decimales);
}

void decimal_doble(std::string& s, double v, int decimales) {
    if (!std::isfinite(v)) {
        s.push_back('0');
        return;
    }
    fmt::format_to(std::back_inserter(s), "{:.{}f}", v, decimales);
}

void booleano(std::string& s, bool v) { s.append(v ? "true" : "false"); }

template <class T>
T leer(const std::atomic<T>& a) {
    return a.load(std::memory_order_relaxed);
}
template <class T>
void poner(std::atomic<T>& a, T v) {
    a.store(v, std::memory_order_relaxed);
}

// Detects an empty DAC capture; a block of -0.0 values also counts, since -0.0 == 0.0.
bool todo_cero(std::span<const float> x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; });
}

// Each field is loaded and stored separately with relaxed ordering, so the telemetry copy is not
// one atomic snapshot and fields may come from slightly different moments.
void reflejar(remoto::EstadoTelemetria& t, motor::EstadoMotorAudio& m, const ValoresPantalla& v, bool sonando) {
    poner(t.pico_l, v.pico_l);
    poner(t.pico_r, v.pico_r);
    poner(t.graves, v.graves);
    poner(t.medios, v.medios);
    poner(t.agudos, v.agudos);
    poner(t.correlacion_fase, v.correlacion_fase);
    poner(t.iacc, v.iacc);
    poner(t.asw, v.asw);
    poner(t.reproduciendo, sonando);
    poner(t.tiempo, leer(m.tiempo));
    poner(t.duracion, leer(m.duracion));
    poner(t.bit_perfect, leer(m.bit_perfect));
    poner(t.modo_exclusivo, leer(m.modo_exclusivo));
    poner(t.dac_sr, leer(m.dac_sr));
    poner(t.dac_bits, leer(m.dac_bits));
    poner(t.pcore_audio, leer(m.pcore_audio));
    poner(t.pcore_dac, leer(m.pcore_dac));
    poner(t.pista_id, leer(m.pista_id));
    poner(t.locucion_activa, leer(m.locucion_activa));
    poner(t.ducking_factor, leer(m.ducking_factor));
    poner(t.modo_doble_bandeja, leer(m.modo_doble_bandeja));
    poner(t.deck_b_cargado, leer(m.deck_b_cargado));
    poner(t.deck_b_reproduciendo, leer(m.deck_b_reproduciendo));
    poner(t.deck_b_tiempo, leer(m.deck_b_tiempo));
    poner(t.deck_b_duracion, leer(m.deck_b_duracion));
    poner(t.crossfader, leer(m.crossfader));
    poner(t.fin_de_pista, leer(m.fin_de_pista));
    poner(t.es_lossy, leer(m.es_lossy));
    poner(t.topologia_sala, leer(m.topologia_sala));
    poner(t.modo_inmersivo, leer(m.modo_inmersivo));
    poner(t.cue_activo, leer(m.cue_activo));
    poner(t.cue_pista_id, leer(m.cue_pista_id));
    poner(t.cue_tiempo, leer(m.cue_tiempo));
    poner(t.cue_duracion, leer(m.cue_duracion));
    poner(t.modo_ruteo_cue, leer(m.modo_ruteo_cue));
}

}  // namespace

bool vigilar_silencio(bool sonando, float pico_l, float pico_r, CeldasLatido& c) {
    // Un pico que no es un número cuenta como sonido: reinicia la cuenta.
    if (sonando && pico_l < UMBRAL_SILENCIO && pico_r < UMBRAL_SILENCIO) {
        // The count grows by MS_POR_LATIDO per silent beat; with 16 ms beats, 3,500 ms is first
        // reached on the 219th consecutive silent beat (16 × 219 = 3,504).
        const std::uint32_t ms = c.silencio_ms.fetch_add(MS_POR_LATIDO, std::memory_order_relaxed) + MS_POR_LATIDO;
        // exchange returns the previous flag, so only the first beat past the threshold rescues;
        // later silent beats return false until a sounding beat, or a stop, resets the flag.
        if (ms >= SILENCIO_RESCATE_MS && !c.rescate_hecho.exchange(true, std::memory_order_relaxed)) {
            c.rescates.fetch_add(1, std::memory_order_relaxed);
            comun::linea_salida(LINEA_RESCATE);
            return true;
        }
        return false;
    }
    c.silencio_ms.store(0, std::memory_order_relaxed);
    c.rescate_hecho.store(false, std::memory_order_relaxed);
    return false;
}

void analizar_salida(motor::EstadoAnalizador& estado, std::span<const float> muestras, std::uint32_t dac_sr,
                     LecturaAnalizador& l) {
    estado.fijar_tasa(static_cast<float>(dac_sr));
    const motor::AnalisisEspectral a = motor::analizar_espectro(estado, muestras);
    l.bark = a.bark;
    l.pico_l = a.pico_l;
    l.pico_r = a.pico_r;
    l.correlacion_fase = a.correlacion_fase;
    l.iacc = a.iacc;
    l.asw = a.asw;
    l.macro = a.macro;
    l.tercios = a.tercios;
}

bool latido_de_cadencia(std::uint8_t nivel, std::uint64_t ticks) {
    // E.g. with ticks 0 to 7, level 3 analyzes at 0 and 4, and level 2 at 0, 2, 4 and 6.
    if (nivel >= 3) return ticks % 4 == 0;
    if (nivel == 2) return ticks % 2 == 0;
    return true;
}

ValoresPantalla valores_pantalla(bool sonando, const LecturaAnalizador& a, float pico_motor_l, float pico_motor_r) {
    ValoresPantalla v;
    if (!sonando) return v;
    // Engine peaks are scaled by 0.85 and the larger value is shown; e.g. analyzer 0.40 and engine
    // 0.60 give max(0.40, 0.51) = 0.51. Bass merges macro bands 0 and 1 the same way. When not
    // playing, the defaults are returned: zeros, with correlation and iacc at 1.
    v.pico_l = std::max(a.pico_l, 0.85f * pico_motor_l);
    v.pico_r = std::max(a.pico_r, 0.85f * pico_motor_r);
    v.graves = std::max(a.macro[0], 0.85f * a.macro[1]);
    v.medios = a.macro[2];
    v.agudos = a.macro[3];
    v.correlacion_fase = a.correlacion_fase;
    v.iacc = a.iacc;
    v.asw = a.asw;
    return v;
}

std::string guion_pista_activa(std::int64_t pista_id) {
    return fmt::format(
        "if (window.sincronizarPistaActivaDesdeBackend) window.sincronizarPistaActivaDesdeBackend({});", pista_id);
}

// clear keeps the capacity, so rebuilding does not reallocate while the text fits the 2,560
// characters reserved in EstadoLatido.
void escribir_pulso(std::string& s, const DatosPulso& d) {
    s.clear();
    s.append(PREFIJO_PULSO);
    decimal(s, d.pico_l, 3);
    s.push_back(',');
    decimal(s, d.pico_r, 3);
    s.push_back(',');
    decimal(s, d.tiempo, 2);
    s.push_back(',');
    decimal(s, d.duracion, 2);
    s.push_back(',');
    booleano(s, d.sonando);
    s.push_back(',');
    booleano(s, d.fin_de_pista);
    s.append(",[");
    for (std::size_t b = 0; b < BANDAS_TERCIO; ++b) {
        if (b > 0) s.push_back(',');
        decimal(s, b < d.tercios.size() ? d.tercios[b] : 0.0f, 4);
    }
    s.append("],[");
    // Takes every fourth of the 512 stereo frames (0, 4, …, 508), giving 128 left/right pairs read
    // at interleaved index cuadro*2; samples past the span's end are written as 0.
    for (std::size_t cuadro = 0; cuadro < MUESTRAS_BLOQUE_VISUAL / 2; cuadro += 4) {
        if (cuadro > 0) s.push_back(',');
        const std::size_t i = cuadro * 2;
        decimal(s, i < d.bloque.size() ? d.bloque[i] : 0.0f, 3);
        s.push_back(',');
        decimal(s, i + 1 < d.bloque.size() ? d.bloque[i + 1] : 0.0f, 3);
    }
    s.append("],");
    decimal(s, d.graves, 3);
    s.push_back(',');
    decimal(s, d.medios, 3);
    s.push_back(',');
    decimal(s, d.agudos, 3);
    s.push_back(',');
    decimal(s, d.correlacion_fase, 3);
    s.push_back(',');
    decimal(s, d.iacc, 3);
    s.push_back(',');
    decimal(s, d.asw, 1);
    s.append(");");
}

std::string guion_afinador(std::optional<std::pair<std::string, std::string>> lectura, double a4_grabacion,
                           double a4_referencia) {
    std::string s = "if(window.__actualizarAfinador60Fps)window.__actualizarAfinador60Fps(";
    if (lectura) {
        s.append(lectura->first);
        s.push_back(',');
        s.append(lectura->second);
    } else {
        s.append("null,null");
    }
    s.push_back(',');
    decimal_doble(s, a4_grabacion, 1);
    s.push_back(',');
    decimal_doble(s, a4_referencia, 1);
    s.append(");");
    return s;
}

void latido(EstadoLatido& e, EntradaLatido& in) {
    motor::EstadoMotorAudio& m = in.motor;

    // Estado del motor.
    const float pico_motor_l = leer(m.pico_l), pico_motor_r = leer(m.pico_r);
    const bool sonando = leer(m.reproduciendo) || leer(m.deck_b_reproduciendo);
    const bool con_perdida = leer(m.es_lossy);
    // The block is cleared on every beat, so while nothing plays it stays zero for the
    // oscilloscope and the pulse.
    e.bloque_visual.fill(0.0f);
    poner(in.celdas.pureza, !con_perdida);
    poner(in.celdas.con_perdida, con_perdida);

    // Vigía de silencio.
    if (vigilar_silencio(sonando, pico_motor_l, pico_motor_r, in.celdas) && in.rescatar) in.rescatar();

    // Bloque de salida (sólo mientras suena).
    std::span<float> bloque(e.bloque_visual);
    if (sonando) {
        if (in.salida_movil) {
            // On mobile output the engine snapshot is used directly. Otherwise the DAC tap is
            // tried first, and the engine snapshot fills in whenever the block is still all zeros:
            // no hook, the lock was not taken, or the tap held only silence.
            motor::copiar_instantanea_motor(m, bloque, bloque.size());
        } else {
            if (in.copiar_toma_dac) in.copiar_toma_dac(bloque);
            if (todo_cero(bloque)) motor::copiar_instantanea_motor(m, bloque, bloque.size());
        }
    }

    const std::uint32_t dac_sr = leer(m.dac_sr);

    // 6-7. Cadencia y análisis.
    const bool cadencia = latido_de_cadencia(in.nivel_carga, in.ticks_gobernador);
    bool analizado = false;
    if (sonando) {
        if (cadencia) {
            if (e.analizar) e.analizar(bloque, dac_sr, e.ultimo_analisis);
            if (in.telemetria) remoto::copiar_espectro(*in.telemetria, e.ultimo_analisis.bark);
            analizado = true;
        }
    } else {
        if (in.telemetria) remoto::copiar_espectro(*in.telemetria, BARK_CERO);
        // While silent, the telemetry spectrum is zeroed on every beat, but analizado follows the
        // cadence so pulses keep the same rhythm. ultimo_analisis is left untouched;
        // valores_pantalla ignores it when not playing.
        analizado = cadencia;
    }
    const ValoresPantalla v = valores_pantalla(sonando, e.ultimo_analisis, pico_motor_l, pico_motor_r);

    // Telemetría.
    if (in.telemetria) {
        reflejar(*in.telemetria, m, v, sonando);
        remoto::capturar_osciloscopio(*in.telemetria, bloque);
    }

    // Cambio de pista.
    const std::int64_t pista = leer(m.pista_id);
    // An id of 0 or less never notifies and leaves the last notified id unchanged, so going back
    // to the same positive id after a 0 sends nothing.
    if (pista > 0 && pista != e.ultima_pista_notificada) {
        e.ultima_pista_notificada = pista;
        if (in.notificar) in.notificar(guion_pista_activa(pista));
    }

    // Pulso.
    if (analizado && in.notificar) {
        static constexpr std::array<float, BANDAS_TERCIO> TERCIOS_CERO{};
        DatosPulso d;
        d.pico_l = v.pico_l;
        d.pico_r = v.pico_r;
        d.tiempo = leer(m.tiempo);
        d.duracion = leer(m.duracion);
        d.sonando = sonando;
        d.fin_de_pista = leer(m.fin_de_pista);
        d.tercios = sonando ? std::span<const float>(e.ultimo_analisis.tercios) : std::span<const float>(TERCIOS_CERO);
        d.bloque = bloque;
        d.graves = v.graves;
        d.medios = v.medios;
        d.agudos = v.agudos;
        d.correlacion_fase = v.correlacion_fase;
        d.iacc = v.iacc;
        d.asw = v.asw;
        // Sin sonar, la onda y los tercios van a cero: los valores sueltos
        // deciden el texto, y con los mismos que el último no se vuelve a escribir.
        const std::array<float, 12> sueltos{d.pico_l,  d.pico_r, d.tiempo, d.duracion,
                                            float(d.sonando), float(d.fin_de_pista), d.graves, d.medios,
                                            d.agudos, d.correlacion_fase, d.iacc, d.asw};
        // A match also requires the previous analyzed beat to have been silent, so the first
        // silent pulse after playback is always rebuilt.
        const bool mismo_reposo = !sonando && e.hay_reposo_anterior && sueltos == e.reposo_anterior;
        e.hay_reposo_anterior = !sonando;
        e.reposo_anterior = sueltos;
        // Igual al último que salió: la página ya lo tiene. Aun así, cada
        // PULSOS_REPETIDOS_MAXIMOS sale otra vez: una página recién cargada (o
        // que cargó después del primero) recibe el estado de reposo. Los dos
        // textos se intercambian (sin reservar memoria) para comparar con éste
        // la próxima vez.
        if (!mismo_reposo) escribir_pulso(e.pulso, d);
        if (!mismo_reposo && e.pulso != e.pulso_anterior) {
            e.pulsos_sin_salir = 0;
            in.notificar(e.pulso);
            e.pulso.swap(e.pulso_anterior);
        } else if (++e.pulsos_sin_salir >= PULSOS_REPETIDOS_MAXIMOS) {
            e.pulsos_sin_salir = 0;
            in.notificar(e.pulso_anterior);
        }
    }

    // Afinador.
    if (in.afinador_activo) {
        // While the tuner is on, A4 is estimated once every 25 beats (about 400 ms at 16 ms
        // beats), and only while playing; the counter keeps advancing during silence.
        if (++e.contador_a4 >= LATIDOS_ESTIMACION_A4) {
            e.contador_a4 = 0;
            if (sonando && e.afinador.estimar_a4)
                if (auto a4 = e.afinador.estimar_a4(bloque, dac_sr)) e.a4_grabacion_hz = *a4;
        }
        std::optional<std::span<const float>> muestras;
        if (e.afinador.leer_microfono) muestras = e.afinador.leer_microfono();
        // With no microphone samples the null form goes out on every beat; with samples and a
        // meter that returns nothing, no tuner script is sent on that beat.
        if (muestras && !muestras->empty()) {
            // Sin medidor no hay lectura que dar: la forma nula.
            if (!e.afinador.medir) {
                if (in.notificar) in.notificar(guion_afinador(std::nullopt, e.a4_grabacion_hz, in.a4_referencia_hz));
            } else if (auto lectura = e.afinador.medir(*muestras)) {
                if (in.notificar) in.notificar(guion_afinador(std::move(lectura), e.a4_grabacion_hz, in.a4_referencia_hz));
            }
        } else if (in.notificar) {
            in.notificar(guion_afinador(std::nullopt, e.a4_grabacion_hz, in.a4_referencia_hz));
        }
    }
}

}  // namespace ridazer::nucleo
