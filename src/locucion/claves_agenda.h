#pragma once
// Avisos de agenda que llegan repetidos. Cada página (la ventana, cada teléfono)
// lleva su propia agenda y la dispara por su cuenta; cuando dos páginas comparten
// la misma agenda, las dos piden el mismo aviso en el mismo minuto. Cada pedido
// de agenda trae su "clave_agenda" ("HH:MM|texto"); la primera vez se acepta y
// cualquier repetición dentro de los 120 s siguientes se descarta, llegue por el
// canal IPC o por "/api/comando".
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ridazer::locucion {

inline constexpr std::chrono::seconds VENTANA_CLAVE_AGENDA{120};

class FiltroClavesAgenda {
public:
    // true si la clave no se aceptó en los últimos 120 s antes de `ahora` (y la
    // anota); una clave vacía siempre se acepta y no se anota.
    bool aceptar(std::string_view clave, std::chrono::steady_clock::time_point ahora);

private:
    std::mutex cerrojo_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> aceptadas_;
};

// El filtro del proceso, compartido por los dos despachadores.
FiltroClavesAgenda& filtro_claves_agenda();

// aceptar() en el filtro del proceso con la hora actual.
bool aceptar_clave_agenda(std::string_view clave);

}  // namespace ridazer::locucion
