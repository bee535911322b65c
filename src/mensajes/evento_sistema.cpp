#include "mensajes/evento_sistema.h"

namespace ridazer::mensajes {

std::string_view mostrar_canal_evento(CanalEvento canal) {
    switch (canal) {
        case CanalEvento::Audio: return "Audio";
        case CanalEvento::Biblioteca: return "Biblioteca";
        case CanalEvento::LoungeDj: return "LoungeDj";
        case CanalEvento::Hardware: return "Hardware";
        case CanalEvento::Sistema: return "Sistema";
    }
    return "Sistema";
}

std::string_view mostrar_nivel_evento(NivelEvento nivel) {
    switch (nivel) {
        case NivelEvento::Exito: return "Exito";
        case NivelEvento::Info: return "Info";
        case NivelEvento::Advertencia: return "Advertencia";
        case NivelEvento::ErrorCritico: return "ErrorCritico";
    }
    return "Info";
}

}  // namespace ridazer::mensajes
