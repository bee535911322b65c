#pragma once
// Cancelador de diafonía para un par de altavoces: dos filtros FIR de 64
// tomas (camino directo y camino cruzado) diseñados en frecuencia a partir de
// la geometría de escucha (ángulo entre altavoces, distancia) y de un límite
// de regularización (gamma, la ganancia máxima que la inversión puede dar).
// Todo en f32; las historias son anillos de 128 muestras.
#include <array>
#include <cstdint>

namespace ridazer::motor {

inline constexpr std::size_t MUESTRAS_HISTORIA_XTC = 128;
inline constexpr std::size_t TOMAS_XTC = 64;
inline constexpr std::size_t BINS_XTC = 128;

struct FiltroBacchXtc {
    std::array<float, MUESTRAS_HISTORIA_XTC> directo{};  // tomas 0..63 en uso
    std::array<float, MUESTRAS_HISTORIA_XTC> cruzado{};
    std::uint64_t longitud = TOMAS_XTC;
    std::array<float, MUESTRAS_HISTORIA_XTC> historia_izquierda{};
    std::array<float, MUESTRAS_HISTORIA_XTC> historia_derecha{};
    std::uint64_t indice = 0;
    float angulo = 30.0f;     // grados
    float distancia = 1.2f;   // metros
    float gamma = 6.0f;       // dB
    std::uint32_t frecuencia_muestreo = 44100;  // max(tasa, 44.100)
    bool enganchado = false;  // el modo 1 está elegido

    // Un cuadro por el cancelador; la salida queda en [−1, 1].
    void procesar(float& l, float& r);
    void limpiar_historia();
};

// La geometría del diseño: diferencia de caminos (m), su retardo (s) y el
// nivel del camino cruzado respecto del directo, ya limitado a 0,92..0,985.
struct GeometriaXtc {
    float delta = 0.0f;
    float tau = 0.0f;
    float nivel_cruzado = 0.0f;
};
GeometriaXtc geometria_xtc(float angulo, float distancia);

// Calcula `directo` y `cruzado` (longitud 64) con ángulo, distancia, gamma y
// frecuencia del registro; no toca las historias. Sin reservas.
void disenar_filtro_xtc(FiltroBacchXtc& xtc);

}  // namespace ridazer::motor
