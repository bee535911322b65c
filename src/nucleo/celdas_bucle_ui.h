#pragma once
// CeldasBucleUi: diez celdas atómicas que el arranque crea para el bucle de la
// interfaz. Las escriben el ejecutor, el latido y el gobernador de carga; el
// banner Beta las lee una vez al arrancar. Cada celda se comparte por sí sola.
#include <atomic>
#include <cstdint>
#include <memory>

#include "nucleo/gobernador_carga.h"

namespace ridazer::nucleo {

struct CeldasBucleUi {
    std::shared_ptr<std::atomic<std::uint64_t>> llamadas;
    std::shared_ptr<std::atomic<std::uint64_t>> ultimo_us;
    std::shared_ptr<std::atomic<std::uint32_t>> lentas;
    std::shared_ptr<std::atomic<std::uint64_t>> contador;
    std::shared_ptr<std::atomic<std::uint32_t>> silencio_ms;
    std::shared_ptr<std::atomic<std::uint32_t>> rescates;
    std::shared_ptr<std::atomic<bool>> rescate_hecho;
    std::shared_ptr<std::atomic<std::uint8_t>> topologia_sala;
    std::shared_ptr<std::atomic<bool>> pureza;
    std::shared_ptr<std::atomic<bool>> con_perdida;

    // Las cuatro que escribe el gobernador tras cada pasada.
    ContadoresEjecucion contadores() const { return {*llamadas, *ultimo_us, *lentas, *contador}; }
};

// Las diez celdas con sus valores iniciales (ceros, `pureza` cierta).
CeldasBucleUi crear_celdas_bucle_ui();

}  // namespace ridazer::nucleo
