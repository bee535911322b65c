#pragma once
// El documento de la página, ensamblado al compilar desde interfaz_escritorio/
// (marcado, hojas de estilo y guiones en línea) e incrustado en el programa.
#include <string_view>

namespace ridazer::remoto {

std::string_view pagina_incrustada();

}  // namespace ridazer::remoto
