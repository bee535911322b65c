#include "nucleo/latido_ui.h"

#include <algorithm>
#include <cmath>

#include "mensajes/actividad.h"
#include "nucleo/ejecutor_ui.h"
#include "nucleo/latido_pasos.h"

namespace ridazer::nucleo {

void notificar_pagina(VentanaUi* ventana, std::string_view guion) {
    if (ventana != nullptr) ventana->evaluar_guion(guion);
}

std::optional<std::span<const float>> leer_microfono_afinador(ContextoBucleUi& ctx) {
    auto& mic = ctx.entrada_afinador;
    if (!mic.microfono_abierto || !mic.microfono) return std::nullopt;
    const std::size_t n = mic.microfono->extraer(std::span<float>(ctx.buffer_afinador));
    if (n == 0) return std::nullopt;
    std::span<float> muestras(ctx.buffer_afinador.data(), n);
    if (std::fabs(mic.ganancia_microfono - 1.0f) > 0.0001f)
        for (float& x : muestras) x *= mic.ganancia_microfono;
    for (float x : muestras) mic.pico_microfono = std::max(mic.pico_microfono, std::fabs(x));
    return std::span<const float>(muestras);
}

void latido_bucle_ui(ContextoBucleUi& ctx) {
    if (ctx.maquina_beta) cobrar_presupuestos_beta(*ctx.maquina_beta);
    if (!ctx.estado_motor) return;

    CeldasLatido celdas{*ctx.celdas.silencio_ms, *ctx.celdas.rescates, *ctx.celdas.rescate_hecho, *ctx.celdas.pureza,
                        *ctx.celdas.con_perdida};
    EntradaLatido e(*ctx.estado_motor, ctx.telemetria.get(), celdas);
    e.nivel_carga = mensajes::ACTIVIDAD_RECIENTE.load(std::memory_order_relaxed);
    e.ticks_gobernador = ctx.gobernador.ticks ? ctx.gobernador.ticks->load(std::memory_order_relaxed) : 0;
    e.salida_movil = ctx.salida_movil && ctx.salida_movil->load(std::memory_order_relaxed);
    if (ctx.salida) e.copiar_toma_dac = [&ctx](std::span<float> destino) { ctx.salida->copiar_instantanea_dac(destino); };
    if (ctx.ventana) e.notificar = [&ctx](std::string_view guion) { notificar_pagina(ctx.ventana.get(), guion); };
    if (ctx.motor) e.rescatar = [&ctx] { ctx.motor->enviar(mensajes::ComandoMotor::Siguiente{}); };
    e.afinador_activo = ctx.afinador_activo;
    if (ctx.afinador) e.a4_referencia_hz = ctx.afinador->a4_referencia_hz;
    // El micrófono del afinador vive en el contexto (que se mueve al arrancar el
    // bucle): el enganche se rehace en cada latido, sin reservar memoria.
    ctx.latido.afinador.leer_microfono = [&ctx] { return leer_microfono_afinador(ctx); };
    latido(ctx.latido, e);
}

}  // namespace ridazer::nucleo
