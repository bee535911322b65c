#pragma once
// Arranque del reproductor: cablea los subsistemas y corre el bucle de la ventana.

namespace ridazer::nucleo {

// Devuelve el código de salida del proceso.
int arrancar(int argc, char** argv);

}  // namespace ridazer::nucleo
