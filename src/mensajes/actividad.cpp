/*
 * Converts wall-clock instants into millisecond stamps and stores them in the shared activity
 * words, raising the activity level only from 0 to 1.
 */
#include "mensajes/actividad.h"

namespace ridazer::mensajes {

std::uint64_t sello_actividad_ms(std::chrono::system_clock::time_point instante) {
    const auto desde = instante.time_since_epoch();
    if (desde.count() < 0) return 0;
    // Whole seconds and leftover nanoseconds are taken separately and then combined. For example,
    // 2.5 s gives 2 × 1000 + 500000000 / 1000000 = 2500.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(desde);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(desde - s);
    return static_cast<std::uint64_t>(s.count()) * 1000u +
           static_cast<std::uint64_t>(ns.count()) / 1'000'000u;
}

void marcar_actividad_en(std::chrono::system_clock::time_point instante) {
    ULTIMA_ACTIVIDAD_MS.store(sello_actividad_ms(instante), std::memory_order_relaxed);
    // Sólo 0 sube a 1: un 2 o un 3 del gobernador se respeta.
    std::uint8_t cero = 0;
    ACTIVIDAD_RECIENTE.compare_exchange_strong(cero, 1, std::memory_order_relaxed);
}

void marcar_actividad() { marcar_actividad_en(std::chrono::system_clock::now()); }

}  // namespace ridazer::mensajes
