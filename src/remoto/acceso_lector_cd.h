#pragma once
// Lo que el servidor HTTP necesita de la unidad óptica, como interfaz pequeña:
// el arranque la rellena con la unidad del equipo. La lectura es síncrona y
// corre en el trabajador que atiende la petición.
#include <optional>
#include <string>

namespace ridazer::remoto {

class AccesoLectorCd {
public:
    virtual ~AccesoLectorCd() = default;
    // El estado del lector, recién leído, en JSON; nada si no se pudo serializar.
    virtual std::optional<std::string> estado_json() = 0;
};

}  // namespace ridazer::remoto
