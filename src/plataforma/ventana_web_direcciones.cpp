// Las direcciones del servidor local que la ventana abre y a las que se ciñe.
// Se compila también dentro del módulo de ventana (ventana_gtk/), que las usa.
#include <fmt/format.h>

#include "comun/texto_ascii.h"
#include "plataforma/ventana_web.h"

namespace ridazer::plataforma {
std::string direccion_local(std::uint16_t puerto) { return fmt::format("http://127.0.0.1:{}/", puerto); }
std::string origen_local(std::uint16_t puerto) { return fmt::format("http://127.0.0.1:{}", puerto); }

bool uri_en_origen(std::string_view uri, std::string_view origen) {
    // Esquema y máquina no distinguen mayúsculas; tras el origen sólo puede
    // venir el final, una ruta, una consulta o un fragmento.
    if (uri.size() < origen.size()) return false;
    if (comun::minusculas_ascii(uri.substr(0, origen.size())) != comun::minusculas_ascii(origen)) return false;
    if (uri.size() == origen.size()) return true;
    const char c = uri[origen.size()];
    return c == '/' || c == '?' || c == '#';
}

bool conceder_microfono(std::string_view uri_pagina, std::string_view origen, bool audio, bool video) {
    return audio && !video && uri_en_origen(uri_pagina, origen);
}

}  // namespace ridazer::plataforma
