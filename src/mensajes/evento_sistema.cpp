/*
 * Turns system events into a compact JSON array built by hand. Channel and level are written as
 * their variant names. Code and description pass through nlohmann::json, so they are quoted and
 * escaped. A text that cannot be written leaves the whole result empty.
 */
#include "mensajes/evento_sistema.h"

#include <nlohmann/json.hpp>

namespace ridazer::mensajes {

std::string_view mostrar_canal_evento(CanalEvento canal) {
    switch (canal) {
        case CanalEvento::Audio: return "Audio";
        case CanalEvento::Biblioteca: return "Biblioteca";
        case CanalEvento::LoungeDj: return "LoungeDj";
        case CanalEvento::Hardware: return "Hardware";
        case CanalEvento::Sistema: return "Sistema";
    }
    // Reached only for a value outside the listed variants, such as one produced by a cast. It
    // falls back to the same name as Sistema.
    return "Sistema";
}

std::string_view mostrar_nivel_evento(NivelEvento nivel) {
    switch (nivel) {
        case NivelEvento::Exito: return "Exito";
        case NivelEvento::Info: return "Info";
        case NivelEvento::Advertencia: return "Advertencia";
        case NivelEvento::ErrorCritico: return "ErrorCritico";
    }
    // Same fallback for levels: an unlisted value reads as Info.
    return "Info";
}

std::optional<std::string> serializar_eventos(std::span<const EventoSistema> eventos) {
    std::string s = "[";
    try {
        for (const EventoSistema& e : eventos) {
            // Before the first event s holds just "[", so a comma goes only between objects.
            if (s.size() > 1) s.push_back(',');
            s.append("{\"canal\":\"");
            s.append(mostrar_canal_evento(e.canal));
            s.append("\",\"nivel\":\"");
            s.append(mostrar_nivel_evento(e.nivel));
            s.append("\",\"codigo\":");
            // dump quotes and escapes the text. Invalid UTF-8 throws a json exception, which is
            // caught below and drops the whole array.
            s.append(nlohmann::json(std::string(e.codigo)).dump());
            s.append(",\"descripcion\":");
            s.append(nlohmann::json(e.descripcion).dump());
            s.append(",\"timestamp_ms\":");
            s.append(std::to_string(e.timestamp_ms));
            s.push_back('}');
        }
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    s.push_back(']');
    return s;
}

}  // namespace ridazer::mensajes
