#pragma once
// Lo que la ruta del análisis musical necesita del gestor de la biblioteca,
// como interfaz pequeña: el arranque la rellena sobre el gestor compartido.
#include <cstdint>
#include <optional>
#include <string>

namespace ridazer::remoto {

enum class EstadoAnalisisGuardado {
    SinPistaActiva,  // sin id y sin lista activa, o la posición pasa de su final
    SinAnalisis,     // la pista no tiene fila de análisis
    Encontrado,
};

struct AnalisisGuardado {
    EstadoAnalisisGuardado estado = EstadoAnalisisGuardado::SinPistaActiva;
    std::string json;  // con Encontrado: la fila en su forma JSON (vacío si no se pudo escribir)
};

class AccesoAnalisisMusical {
public:
    virtual ~AccesoAnalisisMusical() = default;
    // La fila guardada de esa pista; sin id, la de la pista en la posición
    // `indice` de la lista activa. Todo bajo el cerrojo del gestor (la base,
    // dentro, después), que se suelta antes de volver.
    virtual AnalisisGuardado analisis(std::optional<std::int64_t> pista_id, std::uint64_t indice) = 0;
};

}  // namespace ridazer::remoto
