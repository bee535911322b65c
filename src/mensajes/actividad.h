#pragma once
// Palabras de actividad del proceso. Cada productor sella con
// marcar_actividad() justo antes de empujar un comando; el gobernador de carga
// reescribe el nivel tras cada pasada del ejecutor. Los trabajos de fondo (el
// enriquecedor) las leen para no estorbar. Lecturas y escrituras atómicas
// relajadas, sin cerrojo: perder una entre dos sellos no importa.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace ridazer::mensajes {

// Milisegundos desde la época Unix del último sello; 0 al arrancar y cuando el
// reloj marcaba antes de 1970.
inline std::atomic<std::uint64_t> ULTIMA_ACTIVIDAD_MS{0};
// Nivel de actividad y carga, 0 a 3: los productores suben 0 a 1; el
// gobernador escribe 0..3. De 1 a 3 el reproductor está ocupado.
inline std::atomic<std::uint8_t> ACTIVIDAD_RECIENTE{0};

// Milisegundos desde la época del instante dado (segundos × 1000 + ns / 10^6);
// 0 antes de la época.
std::uint64_t sello_actividad_ms(std::chrono::system_clock::time_point instante);

// El sello con el reloj de pared.
void marcar_actividad();
// El mismo sello con un instante dado (pruebas).
void marcar_actividad_en(std::chrono::system_clock::time_point instante);

}  // namespace ridazer::mensajes
