#pragma once
// Las rutas del cancionero ("/api/cancionero" y sus seis hermanas): listar,
// leer y cambiar la carpeta, guardar, borrar, reescanear, el diagrama SVG de
// un acorde y abrir la carpeta en el escritorio. Los manejadores están
// declarados en manejadores_rutas.h; aquí, lo que también usan las pruebas.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Valor de una clave ("acorde=") en todo el texto de la petición (línea,
// cabeceras y cuerpo): desde su primera aparición hasta el primer '&' o
// blanco, lo que llegue antes, o hasta el final. Nada si la clave no aparece.
std::optional<std::string_view> valor_de_peticion(std::string_view texto, std::string_view clave);

// Número de 0 a 255 de una clave de la petición: un "+" opcional y sólo
// cifras; una clave que falta o cualquier otro valor da 0.
std::uint8_t octeto_de_peticion(std::string_view texto, std::string_view clave);

// El acorde que pide "/api/sonar_acorde" ("acorde", "art", "cuerpo" en todo el
// texto de la petición), rasgueado a esa frecuencia en estéreo intercalado.
std::vector<float> sonido_acorde_pedido(std::string_view texto, std::uint32_t frecuencia);

// Entero con signo de 64 bits que sigue a la primera aparición de la clave
// ("id=") en todo el texto de la petición (línea, cabeceras y cuerpo), hasta
// el primer '&' o blanco: un "+" o "-" opcional y sólo cifras, sin desbordar.
std::optional<std::int64_t> entero_de_peticion(std::string_view texto, std::string_view clave);

}  // namespace ridazer::remoto
