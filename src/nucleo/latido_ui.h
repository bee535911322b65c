#pragma once
// El latido del bucle de la interfaz sobre su contexto: tras cada vaciado de
// la cola cobra los presupuestos de la máquina Beta y corre los pasos del
// latido (latido_pasos.h) con lo que el contexto del bucle tiene a mano.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "musica/vertebra_afinador.h"

namespace ridazer::nucleo {

class VentanaUi;
struct ContextoBucleUi;

// Evalúa un guion en la página (nada sin ventana). Cada guion comprueba antes
// que su función global exista.
void notificar_pagina(VentanaUi* ventana, std::string_view guion);

// Toma hasta 2.048 muestras del micrófono del afinador en su búfer, con su
// ganancia, y sube su nivel de pico; nada si está cerrado o vacío.
std::optional<std::span<const float>> leer_microfono_afinador(ContextoBucleUi& ctx);

// La lectura del afinador para la página: el objeto de la medida del tono (o
// "null" sin lectura) y el arreglo de las seis cuerdas, sobre las muestras del
// micrófono a su frecuencia. Nada si no se pudo escribir.
std::optional<std::pair<std::string, std::string>> medir_afinador_latido(musica::EstadoAfinador& estado,
                                                                         std::span<const float> muestras,
                                                                         std::uint32_t frecuencia);

// El La4 de la grabación sobre el bloque visual (estéreo intercalado) a la
// frecuencia de la salida.
std::optional<double> estimar_a4_latido(std::span<const float> bloque, std::uint32_t frecuencia);

void latido_bucle_ui(ContextoBucleUi& ctx);

}  // namespace ridazer::nucleo
