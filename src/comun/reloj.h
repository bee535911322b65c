#pragma once
// Relojes del proceso.
#include <cstdint>

namespace ridazer::comun {

// Milisegundos de reloj de pared desde la época Unix (0 si el reloj está antes de ella).
std::uint64_t ms_desde_epoca();
// Segundos enteros desde la época Unix (0 antes de ella).
std::int64_t segundos_desde_epoca();
// Milisegundos de un reloj monótono (para medir intervalos).
std::uint64_t ms_monotonos();

}  // namespace ridazer::comun
