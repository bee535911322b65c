#include "musica/vertebra_afinador.h"

#include <algorithm>

namespace ridazer::musica {

std::string_view nombre_variante_temperamento(Temperamento t) {
    switch (t) {
        case Temperamento::Igual12TET: return "Igual12TET";
        case Temperamento::JustaZarlino: return "JustaZarlino";
        case Temperamento::Pitagorico: return "Pitagorico";
        case Temperamento::MesotonicoCuartoComa: return "MesotonicoCuartoComa";
        case Temperamento::WerckmeisterIII: return "WerckmeisterIII";
    }
    return "Igual12TET";
}

std::string_view nombre_temperamento(Temperamento t) {
    switch (t) {
        case Temperamento::Igual12TET: return "12-TET (Temperamento Igual)";
        case Temperamento::JustaZarlino: return "Justa (Zarlino 5-Limit)";
        case Temperamento::Pitagorico: return "Pitagórico (Quintas 3/2)";
        case Temperamento::MesotonicoCuartoComa: return "Mesotónico 1/4 (Quirvano)";
        case Temperamento::WerckmeisterIII: return "Werckmeister III (Buen Temperamento)";
    }
    return "12-TET (Temperamento Igual)";
}

Temperamento temperamento_de_id(std::uint8_t id) {
    return id < NUM_TEMPERAMENTOS ? static_cast<Temperamento>(id) : Temperamento::Igual12TET;
}

EstadoAfinador crear_afinador(std::size_t tamano_buffer) {
    EstadoAfinador e;
    e.buffer_nsdf.assign(std::max<std::size_t>(tamano_buffer, 2048), 0.0);
    return e;
}

}  // namespace ridazer::musica
