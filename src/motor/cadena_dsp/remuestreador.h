#pragma once
// Remuestreador polifásico de sinc con ventana para la lectura del deck A:
// una tabla de 64 fases × 16 tomas (Blackman-Harris de cuatro términos), cada
// fase con ganancia unidad en continua. La lectura de la pista convierte su
// tasa a la del dispositivo; con el modo 0 interpola linealmente, con el 1 usa
// la fase más cercana de la tabla y con el 2 mezcla las dos más cercanas.
//
// Las tasas se fijan al instalar una pista en el deck A y en un cambio de tasa
// del dispositivo con el deck A cargado. Sólo el hilo del motor lo toca; la
// tabla se calcula una vez.
#include <array>
#include <cstdint>

namespace ridazer::motor {

inline constexpr std::size_t FASES_SINC = 64;
inline constexpr std::size_t TOMAS_SINC = 16;
// Cuadros de la pista alrededor del punto de lectura f que usa la tabla: de
// f − 7 a f + 9 (la fase 64 del modo 2 es la fase 0 del cuadro siguiente).
inline constexpr std::size_t CUADROS_ANTES_SINC = 7;
inline constexpr std::size_t CUADROS_SINC = 17;

struct ResamplerSinc {
    std::array<double, FASES_SINC * TOMAS_SINC> tabla{};  // por fases
    double frecuencia_entrada = 0.0;  // tasa de la pista del deck A
    double frecuencia_salida = 0.0;   // tasa del dispositivo
    double razon = 1.0;               // entrada / max(salida, 1)
    std::array<double, 2 * TOMAS_SINC> historia{};  // se vacía con cada cambio de tasas
    std::uint8_t modo = 0;            // 0 lineal, 1 fase más cercana, 2 dos fases mezcladas

    // Un cuadro interpolado en la posición fraccionaria `frac` (0 ≤ frac < 1)
    // tras el cuadro f, con `cuadros` los 17 cuadros intercalados de f − 7 a
    // f + 9. Sólo para los modos 1 y 2.
    void interpolar(const float* cuadros, double frac, float& l, float& r) const;
};

ResamplerSinc crear_resampler_sinc(double frecuencia_entrada, double frecuencia_salida);
// Tasas nuevas: razón recalculada e historia a cero.
void fijar_tasas_resampler(ResamplerSinc& r, double frecuencia_entrada, double frecuencia_salida);

}  // namespace ridazer::motor
