#pragma once
// El latido del bucle de la interfaz sobre su contexto: tras cada vaciado de
// la cola cobra los presupuestos de la máquina Beta y corre los pasos del
// latido (latido_pasos.h) con lo que el contexto del bucle tiene a mano.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ridazer::nucleo {

class VentanaUi;
struct ContextoBucleUi;

// Evalúa un guion en la página (nada sin ventana). Cada guion comprueba antes
// que su función global exista.
void notificar_pagina(VentanaUi* ventana, std::string_view guion);

// Toma hasta 2.048 muestras del micrófono del afinador en su búfer, con su
// ganancia, y sube su nivel de pico; nada si está cerrado o vacío.
std::optional<std::span<const float>> leer_microfono_afinador(ContextoBucleUi& ctx);

void latido_bucle_ui(ContextoBucleUi& ctx);

}  // namespace ridazer::nucleo
