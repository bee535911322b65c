/*
 * Builds the ten atomic cells the UI loop shares, each in its own shared_ptr, so a holder can keep
 * any single cell alive without the others; crear_contexto_bucle_ui calls this once per context.
 */
#include "nucleo/celdas_bucle_ui.h"

namespace ridazer::nucleo {

CeldasBucleUi crear_celdas_bucle_ui() {
    CeldasBucleUi c;
    c.llamadas = std::make_shared<std::atomic<std::uint64_t>>(0);
    c.ultimo_us = std::make_shared<std::atomic<std::uint64_t>>(0);
    c.lentas = std::make_shared<std::atomic<std::uint32_t>>(0);
    c.contador = std::make_shared<std::atomic<std::uint64_t>>(0);
    c.silencio_ms = std::make_shared<std::atomic<std::uint32_t>>(0);
    c.rescates = std::make_shared<std::atomic<std::uint32_t>>(0);
    c.rescate_hecho = std::make_shared<std::atomic<bool>>(false);
    c.topologia_sala = std::make_shared<std::atomic<std::uint8_t>>(0);
    // Only `pureza` starts true; every other cell starts at zero or false.
    c.pureza = std::make_shared<std::atomic<bool>>(true);
    c.con_perdida = std::make_shared<std::atomic<bool>>(false);
    return c;
}

}  // namespace ridazer::nucleo
