#pragma once
// Capa de dispositivos de audio: lo que el motor pide al sistema de sonido.
// Dispositivos por defecto de salida y de entrada, la lista de salidas con sus
// nombres, sus configuraciones soportadas y la de defecto, y streams en modo
// compartido con llamadas de datos en el hilo propio de cada stream, en
// muestras float de 32 bits intercaladas, con su llamada de error.
//
// Un dispositivo se identifica por su nombre, nunca por su posición en una
// lista (las posiciones cambian cuando aparecen o desaparecen dispositivos).
//
// Implementaciones: RtAudio (PulseAudio por defecto, o ALSA) y el dispositivo
// silencioso de respaldo, que consume su stream a ritmo de tiempo real desde
// un hilo propio cuando no hay ningún dispositivo. Las pruebas usan una falsa.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::plataforma {

enum class FormatoMuestra { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
// "I8", "I16", ..., "F32", "F64".
std::string_view nombre_formato(FormatoMuestra formato);

// Una configuración de salida que el dispositivo admite.
struct ConfigSoportada {
    std::uint16_t canales = 2;
    std::uint32_t tasa_min = 0;
    std::uint32_t tasa_max = 0;
    FormatoMuestra formato = FormatoMuestra::F32;
};

// Canales y frecuencia de un stream (o de la configuración de defecto).
struct ConfigFlujo {
    std::uint16_t canales = 2;
    std::uint32_t tasa = 48000;
};

// Un dispositivo tal como la capa lo nombra.
struct DispositivoAudio {
    std::string clave;
    bool operator==(const DispositivoAudio&) const = default;
};

// Llamadas del hilo del stream con el búfer intercalado (frames × canales).
// Corren en tiempo real: sin reservas, cerrojos que esperen ni E/S.
using DatosSalida = std::function<void(std::span<float> intercaladas)>;
using DatosEntrada = std::function<void(std::span<const float> intercaladas)>;
// Error de un stream en marcha, con su texto para mostrar.
using ErrorFlujo = std::function<void(const std::string& texto)>;

// Un stream construido. Destruirlo lo para y termina su hilo.
class FlujoAudio {
public:
    virtual ~FlujoAudio() = default;
    virtual comun::ResultadoVacio arrancar() = 0;
    // Deja de llamar a la función de datos: al volver no hay ninguna llamada en
    // curso y no habrá otra hasta el próximo arrancar. En una salida, lo que ya
    // entregó al dispositivo termina de sonar antes de volver.
    virtual void pausar() = 0;
    // Canales y frecuencia con que corre.
    virtual ConfigFlujo config() const = 0;
};

class CapaDispositivosAudio {
public:
    virtual ~CapaDispositivosAudio() = default;

    // Nada si el sistema no tiene dispositivo por defecto.
    virtual std::optional<DispositivoAudio> salida_defecto() = 0;
    virtual std::optional<DispositivoAudio> entrada_defecto() = 0;
    // Los dispositivos de salida en el orden de la capa (cada uno con al menos
    // una configuración de salida).
    virtual comun::Resultado<std::vector<DispositivoAudio>> dispositivos_salida() = 0;
    virtual comun::Resultado<std::string> nombre(const DispositivoAudio& dispositivo) = 0;
    virtual comun::Resultado<std::vector<ConfigSoportada>> configuraciones_salida(const DispositivoAudio& d) = 0;
    virtual comun::Resultado<ConfigFlujo> config_salida_defecto(const DispositivoAudio& d) = 0;
    virtual comun::Resultado<ConfigFlujo> config_entrada_defecto(const DispositivoAudio& d) = 0;
    // Streams en modo compartido, float de 32 bits, búfer de tamaño por defecto.
    virtual comun::Resultado<std::unique_ptr<FlujoAudio>> construir_salida(const DispositivoAudio& d,
                                                                           ConfigFlujo config, DatosSalida datos,
                                                                           ErrorFlujo error) = 0;
    virtual comun::Resultado<std::unique_ptr<FlujoAudio>> construir_entrada(const DispositivoAudio& d,
                                                                            ConfigFlujo config,
                                                                            DatosEntrada datos,
                                                                            ErrorFlujo error) = 0;
};

// ---------------------------------------------------------------------------
// RtAudio.
enum class ApiAudio { Pulse, Alsa };
// "pulse" (o nada) → Pulse; "alsa" → Alsa. Lee RIDAZER_API_AUDIO.
ApiAudio api_audio_desde_entorno();
std::shared_ptr<CapaDispositivosAudio> crear_capa_rtaudio(ApiAudio api = ApiAudio::Pulse);

// ---------------------------------------------------------------------------
// Dispositivo silencioso de respaldo: una sola salida, "Dispositivo Virtual de
// Respaldo", que acepta cualquier frecuencia; su stream llama a la función de
// datos desde un hilo propio cada 10 ms de audio, a ritmo de reloj, y tira lo
// que recibe. No tiene entrada.
inline constexpr std::string_view NOMBRE_DISPOSITIVO_RESPALDO = "Dispositivo Virtual de Respaldo";
inline constexpr std::uint32_t TASA_RESPALDO = 44100;
std::shared_ptr<CapaDispositivosAudio> crear_capa_respaldo();

}  // namespace ridazer::plataforma
