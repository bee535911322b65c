#pragma once
// El hilo de tiempo real "la-ridazer-pcore-audio": produce cada muestra que
// suena. Aplica los `ComandoMotor`, instala las pistas que el trabajador de
// precarga ya tiene en RAM, renderiza bloques estéreo f32 en los anillos
// principal y cue manteniendo unas 24.576 muestras en cola, y publica su
// estado en `EstadoMotorAudio` cada 16 ms para el ejecutor de la interfaz.
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "comun/resultado.h"
#include "mensajes/comando_motor.h"
#include "motor/anillo_lockfree.h"
#include "motor/cadena_dsp/ecualizador.h"
#include "motor/cadena_dsp/efecto_vocal.h"
#include "motor/motor_audio_realtime/precarga_canales.h"

namespace ridazer::motor {

inline constexpr std::size_t MUESTRAS_INSTANTANEA = 1024;

// Estado publicado por el motor (único escritor) para el ejecutor (lector).
// Cada campo se escribe con un único almacenamiento atómico: un lector puede
// ver una publicación a medias entre campos, pero nunca un campo roto.
struct EstadoMotorAudio {
    // Las últimas 1.024 muestras de salida (ceros en reposo).
    std::mutex cerrojo_instantanea;
    std::array<float, MUESTRAS_INSTANTANEA> instantanea{};

    std::atomic<std::uint64_t> pcore_audio{0}, pcore_dac{0};
    std::atomic<std::uint64_t> muestras_en_cola{0};
    std::atomic<std::int64_t> pista_id{0};
    std::atomic<std::int64_t> cue_pista_id{-1};
    std::atomic<float> pico_l{0.0f}, pico_r{0.0f};
    std::atomic<float> graves{0.0f}, medios{0.0f}, agudos{0.0f};
    std::atomic<float> tiempo{0.0f}, duracion{0.0f};
    std::atomic<std::uint32_t> dac_sr{0};
    std::atomic<std::uint32_t> dac_bits{32};
    std::atomic<float> deck_b_tiempo{0.0f}, deck_b_duracion{0.0f};
    std::atomic<float> crossfader{0.5f};
    std::atomic<float> ducking_factor{1.0f};
    std::atomic<float> vol_zona_b{1.0f};
    std::atomic<float> cue_tiempo{0.0f}, cue_duracion{0.0f};
    std::atomic<bool> reproduciendo{false};
    std::atomic<bool> bit_perfect{true};
    std::atomic<bool> modo_exclusivo{true};
    std::atomic<bool> modo_doble_bandeja{false};
    std::atomic<bool> deck_b_cargado{false};
    std::atomic<bool> deck_b_reproduciendo{false};
    std::atomic<bool> locucion_activa{false};
    std::atomic<bool> fin_de_pista{false};
    std::atomic<std::uint8_t> topologia_sala{0};
    std::atomic<bool> es_lossy{false};
    std::atomic<bool> cue_activo{false};
    std::atomic<std::uint8_t> modo_ruteo_cue{0};
    std::atomic<std::uint8_t> modo_inmersivo{0};

    // Diagnóstico del hilo (no se publica en la telemetría).
    std::atomic<bool> reloj_cpu_listo{false};
    std::atomic<clockid_t> reloj_cpu_hilo{};  // reloj de CPU del hilo del motor
    std::atomic<bool> hilo_terminado{false};
};

// Copia sin esperar las primeras min(n, 1.024) muestras de la instantánea.
// Devuelve cuántas copió: 0 si el cerrojo estaba ocupado.
std::size_t copiar_instantanea_motor(EstadoMotorAudio& estado, std::span<float> destino, std::size_t n);

// Blindaje del hilo (núcleo, prioridad): devuelve la guarda que el hilo
// sostiene mientras corre su bucle, o el texto del fallo.
using BlindarHilo = std::function<comun::Resultado<std::shared_ptr<void>>(std::uint64_t nucleo,
                                                                           std::string_view etiqueta)>;

using CeldaSalidaMovil = std::shared_ptr<std::atomic<bool>>;
using CeldaIndicePista = std::shared_ptr<std::atomic<std::uint64_t>>;

// Lo que el arranque entrega al motor.
struct ContextoMotor {
    std::uint64_t pcore_audio = 0;
    std::uint64_t pcore_dac = 0;
    std::uint32_t tasa_dispositivo = 48000;
    std::optional<ProductorAnillo> anillo_principal;  // imprescindible
    std::optional<ProductorAnillo> anillo_cue;
    bool cue_abierta = false;  // el anillo cue sólo se alimenta si hay salida cue
    // La salida cue sigue abierta (la conmutación del reloj la cierra si su
    // dispositivo no admite la frecuencia nueva). Al caer, el motor para la
    // pre-escucha y sigue como sin salida cue. Vacía: no se cierra nunca.
    std::shared_ptr<const std::atomic<bool>> salida_cue_abierta;
    // El ecualizador maestro que el arranque ya construyó (y anunció); sin él,
    // el motor empieza con uno plano a su tasa.
    std::optional<EcualizadorMaestro> ecualizador;
    // El karaoke (con el micrófono que el arranque abrió) y sus efectos
    // vocales; sin ellos, un karaoke sin micrófono a la tasa del dispositivo.
    std::optional<KaraokeMotor> karaoke;
    std::shared_ptr<mensajes::CanalMotor> comandos;
    CeldaIndicePista indice_pista;
    CeldaSalidaMovil salida_movil;
    // Arranca "estomago-precarga-worker" (lleva dentro el gestor de biblioteca).
    // Vacío: las peticiones de carga se sueltan.
    LanzadorPrecarga lanzar_precarga;
    // Blindaje del hilo con `pcore_audio` y la etiqueta "Motor Síntesis / DSP".
    // Vacío: el hilo corre sin blindar y no lo anuncia.
    BlindarHilo blindar;
    // Bandera de marcha; si falta se crea una que nunca se borra.
    std::shared_ptr<std::atomic<bool>> en_marcha;
};

// Arranca el hilo del motor (desacoplado) y devuelve su estado compartido.
// Si el hilo no puede arrancar, lanza "Fallo al spawnear hilo de audio en tiempo real".
std::shared_ptr<EstadoMotorAudio> lanzar_hilo_audio(ContextoMotor contexto);

}  // namespace ridazer::motor
