#pragma once
// Analizador de espectro de la salida: sobre las últimas 1.024 muestras
// estéreo intercaladas da el RMS y el pico de cada canal, la correlación de
// fase, la correlación cruzada interaural (IACC) y el ancho aparente de la
// fuente (ASW), 48 bandas Bark, 24 pares, 4 macrobandas y 31 tercios de
// octava, todo normalizado a 0..1 para la pantalla. Lleva su propia FFT
// radix-2 de 1.024 puntos en f32 sobre una historia mono diezmada.
//
// Corre en el hilo de la interfaz: todo trabaja en sitio sobre el estado, sin
// reservas ni cerrojos.
#include <array>
#include <cstdint>
#include <span>

namespace ridazer::motor {

inline constexpr std::size_t PUNTOS_FFT_ANALIZADOR = 1024;
inline constexpr std::size_t BANDAS_BARK_ANALIZADOR = 48;
inline constexpr std::size_t PARES_BARK_ANALIZADOR = 24;
inline constexpr std::size_t BANDAS_TERCIO_ANALIZADOR = 31;

struct EstadoAnalizador {
    std::array<std::uint64_t, PUNTOS_FFT_ANALIZADOR> bit_inverso{};
    std::array<float, PUNTOS_FFT_ANALIZADOR> ventana{};
    std::array<float, PUNTOS_FFT_ANALIZADOR> historia{};
    std::array<float, PUNTOS_FFT_ANALIZADOR> re{};
    std::array<float, PUNTOS_FFT_ANALIZADOR> im{};
    std::array<float, BANDAS_BARK_ANALIZADOR> bark_suave{};
    std::array<float, PARES_BARK_ANALIZADOR> pares{};
    std::uint64_t escritura = 0;
    std::array<float, BANDAS_TERCIO_ANALIZADOR> tercios_suave{};
    float tasa = 48000.0f;

    // Fija la tasa si está entre 22.050 y 384.000 Hz (si no, no cambia).
    void fijar_tasa(float hz);
};

struct AnalisisEspectral {
    std::array<float, BANDAS_BARK_ANALIZADOR> bark{};
    std::array<float, PARES_BARK_ANALIZADOR> bark_pares{};
    float rms_l = 0.0f, rms_r = 0.0f;
    float pico_l = 0.0f, pico_r = 0.0f;
    float correlacion_fase = 1.0f;
    float iacc = 0.0f;
    float asw = 0.0f;
    std::array<float, 4> macro{};
    std::array<float, BANDAS_TERCIO_ANALIZADOR> tercios{};
};

// Estado con la ventana y la tabla de bits invertidos; tasa 48.000.
EstadoAnalizador crear_estado_analizador();

// Analiza muestras estéreo intercaladas (L, R, L, R, …) y actualiza el estado.
AnalisisEspectral analizar_espectro(EstadoAnalizador& estado, std::span<const float> muestras);

// Piezas puras, para las pruebas y el banco.
// FFT radix-2 en sitio de 1.024 puntos, con la entrada ya permutada.
void fft_radix2(std::span<float, PUNTOS_FFT_ANALIZADOR> re, std::span<float, PUNTOS_FFT_ANALIZADOR> im);
// Frecuencia (Hz) de una posición en la escala de Zwicker (inversa por Newton).
float frecuencia_bark(float z);
// Factor de diezmado para una tasa: 4 sobre 150 kHz, 2 sobre 75 kHz, si no 1.
std::uint32_t diezmado_analizador(float tasa);

}  // namespace ridazer::motor
