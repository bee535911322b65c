#pragma once
// La respuesta guardada de "/api/albumes" sin límite: el texto entero, como
// texto compartido e inmutable, con el número de álbumes con que se armó.
//
// Cada invalidación sube una generación. Quien arma una respuesta lee la
// generación antes de pedir los álbumes y sólo la guarda si no se movió: una
// invalidación que llega entre la lista y el guardado no se pierde.
#include <cstdint>
#include <memory>
#include <string>

namespace ridazer::remoto {

using RespuestaGuardada = std::shared_ptr<const std::string>;

// Descarta la respuesta guardada. Desde cualquier hilo, también con el cerrojo
// de la biblioteca tomado (el orden es siempre biblioteca, luego caché). Nunca
// crea la caché.
void invalidar_cache_albumes();

// La generación actual (se lee antes de pedir los álbumes).
std::uint64_t generacion_cache_albumes();
// Crea la caché si hace falta y da el texto guardado si lo hay, se armó con
// `total_albumes` álbumes y ese número no es 0.
RespuestaGuardada leer_cache_albumes(std::uint64_t total_albumes);
// Guarda el texto si la generación sigue siendo `generacion` y hay álbumes.
// true si quedó guardado.
bool guardar_cache_albumes(std::uint64_t generacion, std::uint64_t total_albumes, RespuestaGuardada texto);
// ¿Se creó ya la caché? (la primera petición sin límite la crea)
bool cache_albumes_creada();

}  // namespace ridazer::remoto
