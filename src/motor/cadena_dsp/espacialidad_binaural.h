#pragma once
// Modos espaciales del final de la cadena: 0 sin procesar, 1 cancelación de
// diafonía para altavoces, y tres juegos de crossfeed para auriculares y
// salas (2 y 4 con ecualización binaural y cuatro reflexiones tempranas).
// Trabaja en f32 sobre el cuadro ya ditherado; sólo el hilo del motor lo toca.
//
// Sigue a la frecuencia del dispositivo: el cancelador se rediseña y el
// retardo de crossfeed, las tomas de reflexión, el paso bajo y las secciones
// binaurales se recalculan; los anillos de reflexión alcanzan hasta 192 kHz.
#include <array>
#include <cstdint>

#include "motor/cadena_dsp/biquad.h"
#include "motor/cadena_dsp/filtro_bacch_xtc.h"

namespace ridazer::motor {

inline constexpr std::size_t MUESTRAS_CRUCE = 128;
inline constexpr std::size_t MUESTRAS_REFLEXIONES = 4096;  // 18,5 ms a 192 kHz caben
inline constexpr std::uint8_t MODOS_ESPACIALES = 5;

// Topología de sala: 0 estéreo, 1 mono, 2 zona B (L = mono, R = ganancia·mono).
void aplicar_topologia_sala(std::uint8_t topologia, float ganancia_zona_b, float& l, float& r);

struct EspacialidadBinaural {
    std::array<float, MUESTRAS_REFLEXIONES> reflexiones_izquierda{};
    std::array<float, MUESTRAS_REFLEXIONES> reflexiones_derecha{};
    std::array<float, MUESTRAS_CRUCE> cruce_izquierda{};
    std::array<float, MUESTRAS_CRUCE> cruce_derecha{};
    std::uint64_t indice_cruce = 0;
    Biquad eq_binaural_1;
    Biquad eq_binaural_2;
    std::uint64_t indice_reflexiones = 0;
    std::array<std::uint64_t, 4> retardos_reflexion{};
    FiltroBacchXtc xtc;
    std::uint32_t frecuencia_muestreo = 0;  // la pasada al crear o cambiar de tasa
    float retardo_cruce = 0.0f;             // muestras (fraccionario)
    std::array<float, 2> paso_bajo{};
    float coef_paso_bajo = 0.0f;
    float ganancia_directa = 1.0f;
    float ganancia_cruzada = 0.0f;
    float cantidad_reflexiones = 0.0f;
    std::uint8_t modo = 0;

    // ¿Hace algo el modo elegido?
    bool procesa() const { return modo != 0; }
    // Un cuadro por el modo elegido; la salida queda en [−1, 1].
    void procesar(float& l, float& r);
};

// Valores de partida para `fs`: anillos a cero, cancelador para 30°, 1,2 m y
// 6 dB, secciones binaurales, modo 0. Sin reservas (el registro ya existe).
void crear_espacialidad_binaural(EspacialidadBinaural& e, std::uint32_t fs);
// Retardo de crossfeed (s) del juego de un modo 2..4; 0 para los demás.
float retardo_cruce_modo(std::uint8_t modo);
// Modo nuevo (5 o más: 0); al entrar o salir del 1 el cancelador empieza vacío.
void seleccionar_modo_espacial(EspacialidadBinaural& e, std::uint8_t modo);
// Geometría del cancelador (limitada) y su rediseño; las historias siguen.
// Un valor que no es un número deja todo como estaba.
void fijar_geometria_xtc(EspacialidadBinaural& e, float angulo, float distancia, float gamma);
// La frecuencia del dispositivo cambió: cancelador, retardo del modo actual,
// tomas de reflexión, paso bajo y secciones binaurales para `fs` (0: nada).
void cambiar_tasa_espacial(EspacialidadBinaural& e, std::uint32_t fs);

}  // namespace ridazer::motor
