#pragma once
// La insignia del programa (PNG RGBA de 64 × 64), dibujada al compilar por
// scripts/dibujar_insignia.py e incrustada en el programa: la que sirve
// "/api/insignia" cuando no encuentra ninguna en disco.
#include <string_view>

namespace ridazer::remoto {

std::string_view insignia_integrada();

}  // namespace ridazer::remoto
