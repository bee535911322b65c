#include "nucleo/latido_ui.h"

#include <string>

#include <fmt/format.h>

#include "nucleo/ejecutor_ui.h"

namespace ridazer::nucleo {

void notificar_pagina(VentanaUi* ventana, std::string_view guion) {
    if (ventana != nullptr) ventana->evaluar_guion(guion);
}

std::string guion_pista_activa(std::int64_t pista_id) {
    return fmt::format(
        "if (window.sincronizarPistaActivaDesdeBackend) window.sincronizarPistaActivaDesdeBackend({});", pista_id);
}

void latido_bucle_ui(ContextoBucleUi& ctx) {
    if (ctx.maquina_beta) cobrar_presupuestos_beta(*ctx.maquina_beta);
    if (!ctx.estado_motor) return;
    const bool con_perdida = ctx.estado_motor->es_lossy.load(std::memory_order_relaxed);
    ctx.celdas.pureza->store(!con_perdida, std::memory_order_relaxed);
    ctx.celdas.con_perdida->store(con_perdida, std::memory_order_relaxed);

    const std::int64_t pista = ctx.estado_motor->pista_id.load(std::memory_order_relaxed);
    if (pista > 0 && pista != ctx.ultima_pista_notificada) {
        ctx.ultima_pista_notificada = pista;
        notificar_pagina(ctx.ventana.get(), guion_pista_activa(pista));
    }
}

}  // namespace ridazer::nucleo
