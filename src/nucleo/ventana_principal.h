#pragma once
// La ventana principal del reproductor tal como la usa el hilo de la interfaz:
// la ventana con su vista web de la capa de ventanas, vista como `VentanaUi`,
// y el texto de la página con el puerto y el resumen de la biblioteca.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "nucleo/ventana_ui.h"
#include "plataforma/ventana_web.h"
#include "remoto/acceso_biblioteca.h"

namespace ridazer::nucleo {

// Modo miniatura: mínimo 320 × 48, tamaño 450 × 56 y siempre encima; al
// salir, mínimo 1024 × 720, tamaño 1280 × 880 y nivel normal.
class VentanaPrincipal final : public VentanaUi {
public:
    explicit VentanaPrincipal(plataforma::VentanaWeb& ventana) : ventana_(ventana) {}
    std::uint64_t id() const override { return ventana_.id(); }
    void evaluar_guion(std::string_view guion) override { ventana_.evaluar_guion(guion); }
    void ajustar_vista(std::uint32_t ancho, std::uint32_t alto) override { ventana_.ajustar_vista(ancho, alto); }
    void modo_miniatura(bool activo) override;

private:
    plataforma::VentanaWeb& ventana_;
};

// La página que se muestra desde memoria si la vista no puede abrir la del
// servidor: la primera legible (trabajo, junto al ejecutable, incrustada) con
// el puerto y el resumen de la biblioteca inyectados en su marca.
std::string pagina_inicial_inyectada(std::uint16_t puerto, const std::optional<remoto::ResumenBiblioteca>& resumen);

}  // namespace ridazer::nucleo
