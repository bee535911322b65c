/*
 * Forwards the main window's miniature mode to the web window layer, and builds the in-memory page
 * text with the port and library summary injected into the first readable page.
 */
#include "nucleo/ventana_principal.h"

#include "remoto/pagina_incrustada.h"
#include "remoto/pagina_interfaz.h"

namespace ridazer::nucleo {

void VentanaPrincipal::modo_miniatura(bool activo) {
    // Only the miniature case passes true as the last argument, so only that mode keeps the window
    // on top.
    if (activo) ventana_.ajustar_ventana(320, 48, 450, 56, true);
    else ventana_.ajustar_ventana(1024, 720, 1280, 880, false);
}

std::string pagina_inicial_inyectada(std::uint16_t puerto, const std::optional<remoto::ResumenBiblioteca>& resumen) {
    const std::string pagina = plataforma::leer_pagina_inicial(remoto::pagina_incrustada(), remoto::TOPE_PAGINA);
    return remoto::inyectar_en_pagina(
        pagina, remoto::texto_inyeccion(puerto, remoto::texto_biblioteca_inicial(resumen), "        ",
                                      remoto::texto_direcciones_pagina_entorno()));
}

}  // namespace ridazer::nucleo
