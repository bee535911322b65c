#pragma once
// Decodificación de voz: los bytes de un archivo de sonido en memoria (el
// resultado de un motor de voz o un archivo de alerta) pasan a la forma del
// búfer de locución del reproductor: estéreo intercalado en flotantes de 32
// bits, izquierda primero, ±1,0, a la frecuencia de la salida. La frecuencia
// se convierte con un remuestreo lineal que conserva tono y duración.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::locucion {

// Estéreo intercalado (L, R, L, R, …) de longitud par.
using BuferSonido = std::vector<float>;

// Frecuencia supuesta para una pista que no declara la suya.
inline constexpr std::uint32_t FRECUENCIA_VOZ_SIN_DATO = 24000;

// Decodifica el archivo entero y lo lleva a `frecuencia_objetivo` (0: la del
// archivo). Mono sale con cada muestra en los dos canales; más de dos canales
// se mezclan a estéreo. Errores: "Formato de voz no reconocido: ",
// "No se halló pista de audio", "Error al crear decodificador de voz: " y
// "El decodificador no generó muestras de audio".
comun::Resultado<BuferSonido> decodificar_voz(std::span<const std::uint8_t> bytes, std::uint32_t frecuencia_objetivo);
inline comun::Resultado<BuferSonido> decodificar_voz(std::string_view bytes, std::uint32_t frecuencia_objetivo) {
    return decodificar_voz(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        frecuencia_objetivo);
}

// El remuestreo lineal de estéreo intercalado de `origen` a `destino` Hz
// (ambas mayores que 0): N = round(F / k) cuadros, cada uno interpolado entre
// el cuadro p = floor(i·k) y el siguiente (el último se sostiene). Puro: no
// imprime nada.
BuferSonido remuestrear_lineal(std::span<const float> estereo, std::uint32_t origen, std::uint32_t destino);

}  // namespace ridazer::locucion
