#pragma once
// Los dos anillos de salida (principal y pre-escucha) que las pruebas dan a
// abrir_salidas_audio, con su extremo productor a mano para llenarlos.
#include <cstdint>
#include <memory>

#include "motor/anillo_lockfree.h"

namespace ridazer::pruebas {

struct Anillos {
    Anillos() {
        auto [p, c] = motor::crear_anillo_lockfree(65536);
        prod_dac = std::make_unique<motor::ProductorAnillo>(std::move(p));
        cons_dac = std::make_shared<motor::ConsumidorAnillo>(std::move(c));
        auto [p2, c2] = motor::crear_anillo_lockfree(65536);
        prod_cue = std::make_unique<motor::ProductorAnillo>(std::move(p2));
        cons_cue = std::make_shared<motor::ConsumidorAnillo>(std::move(c2));
    }
    std::uint64_t encoladas() const { return prod_dac->capacidad() - 1 - prod_dac->libres(); }
    std::unique_ptr<motor::ProductorAnillo> prod_dac, prod_cue;
    std::shared_ptr<motor::ConsumidorAnillo> cons_dac, cons_cue;
};

}  // namespace ridazer::pruebas
