#pragma once
// Lo que el motor hace con los valores que traen sus mensajes antes de usarlos:
// los rangos que aplica a cada uno y las leyes que derivan de ellos una razón
// de velocidad, un filtro de deck o los parámetros de la sala. Puras: las
// pruebas las llaman directamente.
#include <cstdint>
#include <optional>

#include "mensajes/comando_motor.h"

namespace ridazer::motor {

// Rangos que el motor aplica a cada mensaje: un valor fuera de rango pasa al
// límite más cercano y un valor no finito (NaN) al límite inferior, de modo
// que ningún valor que llega a una ley de ganancia o a un filtro deja la
// salida no finita.
//   FxVocal: reverb 0..1, delay_ms 10..1000, feedback 0..0.85 (NaN: tal cual, y la etapa queda como estaba)
//   Volumen: 0..1 · ConvolucionIr: perfil ≥ 5 → 0 · RecintoFdn: preset fuera de 1..6 → 0
//   ModoResampling: 1 y 2 quedan, lo demás → 0 · Crossfader: 0..1
//   FaderCanal: 0..1 · TopologiaSala: vol_zona_b 0..2 (NaN: tal cual; el nivel no
//   cambia, el modo sí)
//   ModoEspacial: ≥ 5 → 0 · ParametrosEspaciales: ángulo 10..90, distancia 0.5..6, gamma 2..12
//   (NaN: tal cual, sin cambio)
//   ConfigurarCue: volumen 0..2, mezcla 0..1
//   IsoladorDeck: −96..+24 dB por banda (NaN → 0 dB) · BandaEq: −96..+24 dB (no finita: tal cual,
//   y la banda se queda como estaba)
//   FiltroFxDeck: −1..1 (NaN → 0, apagado)
// El tono se recorta al convertirse en razón (`razon_pitch`) y las posiciones
// en segundos al convertirse en cuadros.
void limitar(mensajes::ComandoMotor& comando);

// Límites de las ganancias en dB que llegan a una ley (aislador, bandas).
inline constexpr float DB_MINIMO_MENSAJE = -96.0f;
inline constexpr float DB_MAXIMO_MENSAJE = 24.0f;

// Razón de velocidad de PitchDeck: 1 + porcentaje/100 en doble precisión, en 0.5..2.0.
double razon_pitch(float porcentaje);

// El filtro de un solo mando de un deck (FiltroFxDeck): apagado en la zona
// muerta |valor| < 0.04 (y con NaN); si no, paso bajo o paso alto a esta frecuencia (Hz).
struct FiltroFx {
    enum class Tipo : std::uint8_t { Apagado, PasoBajo, PasoAlto };
    Tipo tipo = Tipo::Apagado;
    double frecuencia = 0.0;
};
FiltroFx filtro_fx_deck(float valor);

// Los parámetros de RecintoFdn que viajan a la reverberación: sólo los válidos
// (finitos y dentro de su sentido).
struct ParametrosRecinto {
    std::uint8_t preset = 0;  // 0 apaga la reverberación
    std::optional<float> rt60, mix, damping;
};
ParametrosRecinto parametros_recinto(const mensajes::ComandoMotor::RecintoFdn& r);

}  // namespace ridazer::motor
