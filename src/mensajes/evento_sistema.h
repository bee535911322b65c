#pragma once
// EventoSistema: un aviso corto con nivel que el reproductor deja para quien lo
// mira por la API HTTP. Lo emite el ejecutor de la interfaz; la ruta de
// telemetría vacía los pendientes en cada petición.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ridazer::mensajes {

// Zona del sistema a la que se refiere el aviso.
enum class CanalEvento : std::uint8_t { Audio = 0, Biblioteca = 1, LoungeDj = 2, Hardware = 3, Sistema = 4 };

enum class NivelEvento : std::uint8_t { Exito = 0, Info = 1, Advertencia = 2, ErrorCritico = 3 };

struct EventoSistema {
    std::string descripcion;
    std::string_view codigo;  // identificador fijo en mayúsculas ("CROSSFADER_MOVIDO")
    std::uint64_t timestamp_ms = 0;
    NivelEvento nivel = NivelEvento::Info;
    CanalEvento canal = CanalEvento::Sistema;
};

// El nombre de la variante, tal cual ("LoungeDj", "Advertencia", ...).
std::string_view mostrar_canal_evento(CanalEvento canal);
std::string_view mostrar_nivel_evento(NivelEvento nivel);

// Arreglo JSON compacto de los avisos, en su orden, cada uno con "canal",
// "nivel", "codigo", "descripcion" y "timestamp_ms" en ese orden; "[]" sin
// avisos. Nada si un texto no se puede escribir (no es UTF-8 válido): quien
// llama escribe "[]" en su lugar.
std::optional<std::string> serializar_eventos(std::span<const EventoSistema> eventos);

}  // namespace ridazer::mensajes
