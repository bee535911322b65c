#pragma once
// Karaoke de la cadena maestra: quita el centro de la imagen estéreo (donde va
// la voz principal) conservando los graves, y mezcla el micrófono en vivo con
// un eco corto y una pequeña reverberación de Schroeder (cuatro peines). Todo
// en f32; sólo el hilo del motor lo toca después del arranque.
//
// Las líneas del eco y de los peines se reservan una vez, al crearlas, con
// tamaño para 384 kHz: con la frecuencia del dispositivo cambian sus
// longitudes en uso (y empiezan desde silencio), nunca su memoria.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "motor/salida_audio_microfono.h"

namespace ridazer::motor {

inline constexpr std::string_view MENSAJE_INVITACION_KARAOKE = "¡Tomá el micrófono y cantá con tu pista favorita!";
inline constexpr std::string_view MENSAJE_KARAOKE_ENCENDIDO = "¡MICRÓFONO ABIERTO! La orquesta toca para vos.";
inline constexpr std::string_view MENSAJE_KARAOKE_APAGADO = "Voz original de pista restaurada.";
inline constexpr std::string_view INSIGNIA_KARAOKE = "insignia_karaoke.jpg";
inline constexpr float TASA_MAXIMA_VOCAL = 384000.0f;
// Con el karaoke apagado el motor descarta lo que llega del micrófono para
// que el anillo no pase de aquí (un anillo lleno retrasaría la voz 1,4 s).
inline constexpr std::uint64_t MUESTRAS_MICROFONO_EN_ESPERA = 4096;

struct ConfigKaraoke {
    EntradaMicrofono entrada;  // anillo (consumidor), ganancia, pico, abierto
    float cantidad = 1.0f;     // cuánto se quita de la voz, 0..1
    std::array<float, 4> estados_paso_bajo{};  // L1, L2, R1, R2
    bool cancelar_voz = false;
    std::string_view mensaje = MENSAJE_INVITACION_KARAOKE;  // siempre un literal
    std::string_view insignia = INSIGNIA_KARAOKE;
    float refuerzo = 1.2f;
    bool activo = false;
    float puntuacion = 70.0f;  // la del arranque (no la usa la cadena)

    // Enciende o apaga el karaoke (y con él la cancelación de voz).
    void conmutar();
};
ConfigKaraoke crear_config_karaoke(EntradaMicrofono entrada);

// Celdas compartidas de los efectos vocales.
struct CeldasFxVocal {
    std::shared_ptr<std::atomic<float>> reverb;
    std::shared_ptr<std::atomic<float>> retardo_ms;
    std::shared_ptr<std::atomic<float>> realimentacion;
    std::shared_ptr<std::atomic<std::uint32_t>> habilitado;  // 1: encendido
};
CeldasFxVocal crear_celdas_fx_vocal();

struct EfectoVocal {
    std::vector<float> eco;                     // capacidad para 384 kHz
    std::array<std::vector<float>, 4> peines;   // ídem
    std::uint64_t longitud_eco = 0;             // fs′ muestras (un segundo)
    std::array<std::uint64_t, 4> longitudes_peine{};
    std::uint64_t indice_eco = 0;
    std::array<std::uint64_t, 4> indices_peine{};
    std::array<float, 4> ganancias_peine = {0.742f, 0.733f, 0.715f, 0.697f};
    float reverb = 0.0f;
    float retardo_ms = 0.0f;
    float realimentacion = 0.0f;
    float frecuencia_muestreo = 44100.0f;  // fs′ = max(tasa, 44.100)
    bool habilitado = true;
    CeldasFxVocal celdas;

    // Copia los valores de las celdas.
    void refrescar();
    // Eco y peines para un micrófono ya reforzado: (mic_L, mic_R).
    void procesar_voz(float x, float& mic_l, float& mic_r);
};

// Los registros del karaoke que el arranque construye y entrega al motor.
struct KaraokeMotor {
    ConfigKaraoke config;
    EfectoVocal efecto;
};

// Longitudes de los peines para una tasa (fs′ = max(fs, 44.100), truncadas).
std::array<std::uint64_t, 4> longitudes_peine(float fs);
// Líneas a cero con las longitudes de `fs` y los valores de las celdas.
EfectoVocal crear_reverb_schroeder(CeldasFxVocal celdas, float fs);
// Nueva frecuencia del dispositivo: longitudes nuevas, líneas desde silencio.
void cambiar_tasa_vocal(EfectoVocal& efecto, float fs);
// Guarda en las celdas los valores limitados y refresca la copia. Un valor
// que no es un número deja todo como estaba.
void fijar_fx_vocal(EfectoVocal& efecto, float reverb, float delay_ms, float feedback);

// Cancelación de voz (si toca) sobre un cuadro f32.
void quitar_voz(ConfigKaraoke& k, float& l, float& r);
// Etapa completa del karaoke (sólo con `activo`): cancelación de voz y, con el
// micrófono abierto, una muestra del anillo con sus efectos, mezclada y recortada.
void procesar_karaoke(ConfigKaraoke& k, EfectoVocal& efecto, float& l, float& r);
// Karaoke apagado: vacía el anillo del micrófono si pasa del umbral de espera.
void descartar_microfono(ConfigKaraoke& k);

}  // namespace ridazer::motor
