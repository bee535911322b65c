#pragma once
// Las rutas del cancionero ("/api/cancionero" y sus seis hermanas): listar,
// leer y cambiar la carpeta, guardar, borrar, reescanear, el diagrama SVG de
// un acorde y abrir la carpeta en el escritorio. Los manejadores están
// declarados en manejadores_rutas.h; aquí, lo que también usan las pruebas.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/sockets.h"
#include "remoto/acceso_biblioteca.h"

namespace ridazer::remoto {

// La respuesta JSON de las rutas de letras, acordes y cancionero: la misma de
// todo el servidor (200, charset=UTF-8, longitud en bytes, CORS, cierre).
void responder_json_lirico(plataforma::SocketTcp& conexion, std::string_view cuerpo);

// ¿Puede un par de la red hacer de esta carpeta la del cancionero? Sólo una
// ruta absoluta sin "..", cuyo antecesor existente más cercano, canonizado,
// esté bajo una raíz de música.
bool carpeta_remota_permitida(std::string_view ruta, AccesoBiblioteca* biblioteca);

// Entero con signo de 64 bits que sigue a la primera aparición de la clave
// ("id=") en todo el texto de la petición (línea, cabeceras y cuerpo), hasta
// el primer '&' o blanco: un "+" o "-" opcional y sólo cifras, sin desbordar.
std::optional<std::int64_t> entero_de_peticion(std::string_view texto, std::string_view clave);

}  // namespace ridazer::remoto
