/*
 * Each tick of the UI loop first charges the Beta machine's budgets. Then, only when an engine
 * state exists, it fills an EntradaLatido from atomics, context cells and hooks, and passes it
 * with ctx.latido to latido(). Every hook is a lambda that captures ctx by reference and is
 * rebuilt on each tick, so a missing tuner or output resets its hook to null instead of keeping a
 * stale one. The microphone reader fills ctx.buffer_afinador, applies the gain and raises the
 * peak. The measure hook turns the pitch and six-string analyses into a pair of serialized texts.
 */
#include "nucleo/latido_ui.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mensajes/actividad.h"
#include "nucleo/ejecutor_ui.h"
#include "nucleo/latido_pasos.h"

namespace ridazer::nucleo {

void notificar_pagina(VentanaUi* ventana, std::string_view guion) {
    if (ventana != nullptr) ventana->evaluar_guion(guion);
}

std::optional<std::span<const float>> leer_microfono_afinador(ContextoBucleUi& ctx) {
    auto& mic = ctx.entrada_afinador;
    // A closed or absent microphone yields nothing, and the buffer and peak stay untouched.
    if (!mic.microfono_abierto || !mic.microfono) return std::nullopt;
    const std::size_t n = mic.microfono->extraer(std::span<float>(ctx.buffer_afinador));
    // An empty extraction also yields nothing, so the caller sees no reading for this tick.
    if (n == 0) return std::nullopt;
    std::span<float> muestras(ctx.buffer_afinador.data(), n);
    // A gain within 0.0001 of unity skips the multiply, e.g. 1.00005 leaves the samples as
    // extracted.
    if (std::fabs(mic.ganancia_microfono - 1.0f) > 0.0001f)
        for (float& x : muestras) x *= mic.ganancia_microfono;
    // The peak only ever grows here: samples -0.6 and 0.3 raise a peak of 0.4 to 0.6.
    for (float x : muestras) mic.pico_microfono = std::max(mic.pico_microfono, std::fabs(x));
    // The span points into ctx.buffer_afinador, so it is valid only until the next extraction
    // overwrites that buffer.
    return std::span<const float>(muestras);
}

std::optional<std::pair<std::string, std::string>> medir_afinador_latido(musica::EstadoAfinador& estado,
                                                                         std::span<const float> x,
                                                                         std::uint32_t frecuencia) {
    // Only bad_alloc from building the strings is turned into nullopt; any other exception leaves
    // the function.
    try {
        std::pair<std::string, std::string> r;
        if (auto l = musica::medir_tono_mpm(estado, x.data(), x.size(), frecuencia))
            musica::serializar_lectura_afinador(*l, r.first);
        else
            r.first = "null";
        const auto cuerdas = musica::analizar_seis_cuerdas(estado, x.data(), x.size(), frecuencia);
        // Reserves 840 bytes for the six serialized string readings, so the appends below usually
        // avoid reallocating.
        r.second.reserve(6 * 140);
        r.second.push_back('[');
        for (std::size_t i = 0; i < cuerdas.size(); ++i) {
            // The readings are comma-separated inside brackets, giving "[r0,r1,...]".
            if (i > 0) r.second.push_back(',');
            musica::serializar_lectura_cuerda(cuerdas[i], r.second);
        }
        r.second.push_back(']');
        return r;
    } catch (const std::bad_alloc&) {
        // Sin memoria para el texto: este latido no manda lectura.
        return std::nullopt;
    }
}

std::optional<double> estimar_a4_latido(std::span<const float> bloque, std::uint32_t frecuencia) {
    return musica::estimar_a4_grabacion(bloque.data(), bloque.size(), frecuencia);
}

void latido_bucle_ui(ContextoBucleUi& ctx) {
    // The budgets are charged even when there is no engine state, so the Beta cells keep paying on
    // every tick.
    if (ctx.maquina_beta) cobrar_presupuestos_beta(*ctx.maquina_beta);
    // Without an engine state nothing below runs, and the hooks in ctx.latido keep whatever the
    // last tick set.
    if (!ctx.estado_motor) return;

    // Every pointer in ctx.celdas is dereferenced unchecked, so all five must be set before the
    // first tick.
    CeldasLatido celdas{*ctx.celdas.silencio_ms, *ctx.celdas.rescates, *ctx.celdas.rescate_hecho, *ctx.celdas.pureza,
                        *ctx.celdas.con_perdida};
    EntradaLatido e(*ctx.estado_motor, ctx.telemetria.get(), celdas);
    e.nivel_carga = mensajes::ACTIVIDAD_RECIENTE.load(std::memory_order_relaxed);
    // A missing ticks counter reads as 0, and a missing mobile flag reads as false.
    e.ticks_gobernador = ctx.gobernador.ticks ? ctx.gobernador.ticks->load(std::memory_order_relaxed) : 0;
    e.salida_movil = ctx.salida_movil && ctx.salida_movil->load(std::memory_order_relaxed);
    // Hooks for an absent output, window or engine stay empty in the EntradaLatido.
    if (ctx.salida) e.copiar_toma_dac = [&ctx](std::span<float> destino) { ctx.salida->copiar_instantanea_dac(destino); };
    if (ctx.ventana) e.notificar = [&ctx](std::string_view guion) { notificar_pagina(ctx.ventana.get(), guion); };
    if (ctx.motor) e.rescatar = [&ctx] { ctx.motor->enviar(mensajes::ComandoMotor::Siguiente{}); };
    e.afinador_activo = ctx.afinador_activo;
    if (ctx.afinador) e.a4_referencia_hz = ctx.afinador->a4_referencia_hz;
    // El micrófono del afinador vive en el contexto (que se mueve al arrancar el
    // bucle): el enganche se rehace en cada latido, sin reservar memoria.
    ctx.latido.afinador.leer_microfono = [&ctx] { return leer_microfono_afinador(ctx); };
    // Se mide a la frecuencia a la que el anillo entrega la señal: la del
    // dispositivo (el registro del afinador no sigue al motor).
    if (ctx.afinador) {
        ctx.latido.afinador.medir = [&ctx](std::span<const float> muestras) {
            const auto& mic = ctx.entrada_afinador;
            // The engine's rate atomic, when present, takes precedence over the microphone's own
            // rate.
            const std::uint32_t frecuencia = mic.tasa_motor ? mic.tasa_motor->load() : mic.tasa_microfono;
            return medir_afinador_latido(*ctx.afinador, muestras, frecuencia);
        };
    } else {
        // This clears a measure hook left from an earlier tick that still had a tuner.
        ctx.latido.afinador.medir = nullptr;
    }
    ctx.latido.afinador.estimar_a4 = estimar_a4_latido;
    // El analizador vive en la salida; sin salida, el análisis vacío.
    if (ctx.salida)
        ctx.latido.analizar = [&ctx](std::span<const float> m, std::uint32_t hz, LecturaAnalizador& l) {
            analizar_salida(ctx.salida->analizador, m, hz, l);
        };
    else
        ctx.latido.analizar = nullptr;
    latido(ctx.latido, e);
}

}  // namespace ridazer::nucleo
