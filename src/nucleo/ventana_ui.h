#pragma once
// La ventana principal y su vista web tal como las ve el hilo de la interfaz.
// La capa de ventanas la implementa; sin pantalla no hay ninguna y el
// ejecutor sigue igual (los empujes a la página no van a ningún sitio).
#include <cstdint>
#include <string_view>

namespace ridazer::nucleo {

class VentanaUi {
public:
    virtual ~VentanaUi() = default;
    // Identificador de la ventana (el ejecutor ignora los eventos de otras).
    virtual std::uint64_t id() const = 0;
    // Evalúa un guion en la página; el resultado y los errores se ignoran.
    virtual void evaluar_guion(std::string_view guion) = 0;
    // La vista ocupa (0, 0) y este tamaño en píxeles físicos.
    virtual void ajustar_vista(std::uint32_t ancho, std::uint32_t alto) = 0;
    // Reproductor en miniatura: mínimo 320 × 48, tamaño 450 × 56 y siempre
    // encima; al salir, mínimo 1024 × 720, tamaño 1280 × 880 y nivel normal.
    virtual void modo_miniatura(bool activo) = 0;
};

}  // namespace ridazer::nucleo
