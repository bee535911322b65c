#pragma once
// "/api/crossfeed" e "/api/inmersivo" (un solo manejador): encolan el modo
// espacial y los parámetros del cancelador de diafonía y contestan el modo con
// su nombre. "/api/circadiano": el estado circadiano de la hora en curso,
// calculado de nuevo en cada petición.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "remoto/contexto_http.h"

namespace ridazer::remoto {

// Nombre de un modo espacial en la respuesta (0 y de 5 a 255: el directo).
std::string_view nombre_modo_espacial(std::uint8_t modo);

// La hora del día a UTC−3 (desplazamiento fijo, no la zona de la máquina);
// 21 para un reloj anterior a 1970.
std::uint8_t hora_circadiana(std::chrono::system_clock::time_point ahora);

// El cuerpo de la respuesta circadiana: lo que da el gancho de las métricas
// para esa hora, o "{}" sin gancho o si no da nada.
std::string cuerpo_circadiano(const ServiciosRemotos* servicios, std::uint8_t hora);

}  // namespace ridazer::remoto
