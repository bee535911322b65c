#pragma once
// Las listas de pasos de un análisis tal como se guardan en la base (las
// columnas acordes_json y secciones_json de "analisis_musical"): su escritura
// compacta y su lectura estricta.
//
// Forma de un acorde: {"t":0.0,"c":"C","pc":[0,4,7]}; de una sección:
// {"t":27.0,"s":"Verso 1"}. "t" en la forma más corta de su flotante de 32 bits
// (un entero con ".0"; lo no finito como null), textos con los escapes JSON y
// listas sin blancos.
//
// Al leer, cada elemento es un objeto (claves en cualquier orden, las ajenas se
// saltan, las propias exactamente una vez) o un arreglo con los valores por
// posición (t, c, pc o t, s). "pc" sólo admite enteros de 0 a 255. Cualquier
// falta deja ilegible la lista entera, con un texto que nombra lo esperado
// ("struct AcordePaso", "struct SeccionPaso with 2 elements", …).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "comun/resultado.h"
#include "musica/analizador_acustico_offline.h"

namespace ridazer::musica {

void serializar_acorde_paso(const AcordePaso& paso, std::string& salida);
void serializar_seccion_paso(const SeccionPaso& paso, std::string& salida);
std::string serializar_lista_acordes(const std::vector<AcordePaso>& pasos);
std::string serializar_lista_secciones(const std::vector<SeccionPaso>& pasos);

comun::Resultado<std::vector<AcordePaso>> leer_lista_acordes(std::string_view texto);
comun::Resultado<std::vector<SeccionPaso>> leer_lista_secciones(std::string_view texto);

// Lectores de un elemento ya leído como JSON (sin la prueba de claves repetidas,
// que hace la lectura del texto).
comun::Resultado<AcordePaso> leer_acorde_paso(const nlohmann::json& valor);
comun::Resultado<SeccionPaso> leer_seccion_paso(const nlohmann::json& valor);
comun::Resultado<std::vector<std::uint8_t>> leer_lista_clases(const nlohmann::json& valor);

}  // namespace ridazer::musica
