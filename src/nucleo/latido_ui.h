#pragma once
// El latido del bucle de la interfaz: tras cada vaciado de la cola lleva el
// estado vivo del motor a quien lo muestra (la página y la telemetría).
#include <cstdint>
#include <string_view>

namespace ridazer::nucleo {

class VentanaUi;
struct ContextoBucleUi;

// Evalúa un guion en la página (nada sin ventana). Cada guion comprueba antes
// que su función global exista.
void notificar_pagina(VentanaUi* ventana, std::string_view guion);

// El guion que avisa a la página del cambio de pista activa.
std::string guion_pista_activa(std::int64_t pista_id);

// Un latido. Hoy: los presupuestos de la máquina Beta, las celdas de pureza y
// el aviso de cambio de pista a la página.
void latido_bucle_ui(ContextoBucleUi& ctx);

}  // namespace ridazer::nucleo
