#pragma once
// Salidas de audio: el inventario de dispositivos al arrancar, la salida
// principal sobre el dispositivo elegido, la salida cue/PFL en un segundo
// dispositivo, las celdas compartidas del DAC, la toma visual y la conmutación
// del reloj del dispositivo a la frecuencia de cada pista.
//
// Todo stream lleva estéreo float de 32 bits a la frecuencia del motor: la
// principal y la cue corren siempre a la misma frecuencia y ambas se
// reconstruyen juntas al conmutar el reloj. Sin ningún dispositivo, la salida
// principal corre sobre el dispositivo silencioso de respaldo, que vacía su
// anillo a ritmo de tiempo real.
//
// `SalidaAudio` vive en el hilo de la interfaz después del arranque: nada la
// protege con cerrojos; las funciones de datos corren en los hilos de los
// streams y sólo tocan los anillos y la toma visual. La conmutación del reloj
// puede correr en un hilo aparte mientras la interfaz sólo lee las celdas y
// copia la toma visual (el analizador no lo toca la conmutación).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/resultado.h"
#include "motor/analizador_espectral.h"
#include "motor/anillo_lockfree.h"
#include "plataforma/capa_dispositivos_audio.h"

namespace ridazer::motor {

inline constexpr std::uint32_t BUFFER_FRAMES_NOMINAL = 256;
inline constexpr std::string_view NOMBRE_DISPOSITIVO_DESCONOCIDO = "Dispositivo Desconocido";
inline constexpr std::string_view NOMBRE_ENDPOINT_GENERICO = "Audio Endpoint";
inline constexpr std::string_view ETIQUETA_HILO_DAC = "Consumidor DAC / WASAPI";

// Un dispositivo de salida tal como lo vio el inventario.
struct InfoDispositivo {
    std::string nombre;
    std::vector<std::uint32_t> tasas;     // distintas, ascendentes
    std::vector<std::string> formatos;    // "I16", "F32", ... distintos, en orden de aparición
    std::uint32_t tasa_defecto = 44100;
    std::uint16_t canales = 2;
    bool es_defecto = false;
    bool alta_resolucion = false;
};

// Los datos del dispositivo elegido.
struct InfoDac {
    std::string nombre;
    std::vector<std::uint32_t> tasas;
    std::vector<InfoDispositivo> dispositivos;  // vacía con el dispositivo de respaldo
    std::uint32_t tasa = 44100;                 // la frecuencia de salida del sistema
    std::uint32_t buffer_frames = BUFFER_FRAMES_NOMINAL;
    std::uint16_t canales = 2;
    bool alta_resolucion = false;
};

// Celdas compartidas (otros módulos guardan sus propias referencias).
struct CeldasDac {
    std::string nombre;
    std::shared_ptr<std::atomic<bool>> bit_perfect;
    std::shared_ptr<std::atomic<std::uint32_t>> tasa_actual;
    std::shared_ptr<std::atomic<std::uint32_t>> tasa_pedida;
    std::shared_ptr<std::atomic<std::uint32_t>> bits;
    std::uint32_t buffer_frames = BUFFER_FRAMES_NOMINAL;
    bool modo_exclusivo = true;
};
CeldasDac crear_celdas_dac(std::string nombre, std::uint32_t tasa);

struct SalidaAudio {
    std::unique_ptr<plataforma::FlujoAudio> stream_principal;
    std::unique_ptr<plataforma::FlujoAudio> stream_cue;
    InfoDac info;
    CeldasDac celdas;
    std::string nombre_cue;
    std::shared_ptr<ConsumidorAnillo> consumidor_dac;
    std::shared_ptr<ConsumidorAnillo> consumidor_cue;
    std::shared_ptr<TomaVisual> toma_visual;
    // El analizador de espectro de la salida (a 48.000 Hz al crearse): sólo
    // el hilo de la interfaz lo toca (el latido le da la frecuencia del motor
    // y el ejecutor la de cada conmutación que recoge), nunca la conmutación.
    EstadoAnalizador analizador = crear_estado_analizador();
    std::uint64_t pcore_dac = 0;
    bool cue_abierta = false;
    // La misma bandera para el motor: la conmutación del reloj la baja cuando
    // cierra la salida cue, y el motor deja entonces la pre-escucha.
    std::shared_ptr<std::atomic<bool>> celda_cue_abierta = std::make_shared<std::atomic<bool>>(false);

    // Dónde viven los streams: la capa del dispositivo inventariado (la real o
    // la de respaldo) y los dispositivos, por nombre.
    std::shared_ptr<plataforma::CapaDispositivosAudio> capa_principal;
    std::optional<plataforma::DispositivoAudio> dispositivo_principal;
    std::shared_ptr<plataforma::CapaDispositivosAudio> capa_cue;
    std::optional<plataforma::DispositivoAudio> dispositivo_cue;

    // Copia min(destino, 1.024) muestras de la toma visual si su cerrojo está
    // libre; si no, deja `destino` como estaba.
    void copiar_instantanea_dac(std::span<float> destino);

    // Pone la salida principal a `hz`. true: corre a `hz` después de la
    // llamada. false: la frecuencia del dispositivo no cambió. La salida cue
    // la sigue; si su dispositivo no acepta `hz` se cierra (con un aviso) en
    // vez de quedarse dando silencio a la frecuencia vieja.
    bool conmutar_reloj_dac(std::uint32_t hz);
    // ¿Conmutar a `hz` reconstruye los streams (lo lento, que puede correr en
    // otro hilo)? false: la conmutación sólo actualiza las celdas (ya corre a
    // `hz`, el dispositivo no la declara o no hay dispositivo inventariado).
    bool conmutacion_reconstruye(std::uint32_t hz) const;
};

// Inventario, banner y streams. `capa` nulo: RtAudio con la API del entorno;
// `respaldo` nulo: el dispositivo silencioso. Ningún dispositivo o stream que
// falte produce un error: los absorbe el respaldo con sus avisos.
comun::Resultado<SalidaAudio> abrir_salidas_audio(std::shared_ptr<ConsumidorAnillo> consumidor_dac,
                                                  std::shared_ptr<ConsumidorAnillo> consumidor_cue,
                                                  std::uint64_t pcore_dac,
                                                  std::shared_ptr<plataforma::CapaDispositivosAudio> capa = nullptr,
                                                  std::shared_ptr<plataforma::CapaDispositivosAudio> respaldo = nullptr);

// --- Piezas puras (las pruebas las llaman directamente) ---

// ¿Alguna de 88.200, 96.000 o 192.000 Hz?
bool es_alta_resolucion(std::span<const std::uint32_t> tasas);
// Las líneas del banner de arranque; `composicion_gpu`: la vista web compone con
// la GPU (si no, dibuja por software).
std::vector<std::string> banner_salida(const InfoDac& info, std::uint64_t pcore_dac, bool composicion_gpu);
// ¿Nombre de dispositivo que pide la pre-escucha? ("headphone", "auricular",
// "casco", "usb" o "dac" en minúsculas).
bool nombre_de_cue(std::string_view nombre);

}  // namespace ridazer::motor
