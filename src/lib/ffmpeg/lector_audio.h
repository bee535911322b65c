#pragma once
// Decodificación de un flujo de audio de un `Contenedor` a muestras flotantes
// de 32 bits intercaladas (libavcodec + libswresample).
//
// - Hasta dos canales se entregan tal cual (1 o 2); con más de dos se mezclan
//   a estéreo (matriz estándar de libswresample, normalizada para no saturar).
// - Sin huecos: el retardo del codificador que el contenedor declara lo quita
//   el decodificador, y en los códecs por bloques (MP3, AAC, Vorbis, Opus,
//   ADPCM...) lo que pase de la longitud exacta que el contenedor declara se
//   recorta, de modo que el flujo da exactamente sus propios cuadros.
// - Un paquete con datos dañados se distingue de cualquier otro fallo.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "comun/resultado.h"
#include "lib/ffmpeg/contenedor.h"

namespace ridazer::lib::ffmpeg {

enum class PasoLectura {
    Audio,          // hay cuadros nuevos en muestras()/cuadros()
    PaqueteDanado,  // un paquete traía datos malos y se descartó; se puede seguir
    Fin,            // el flujo terminó (también tras el recorte)
    Error,          // otro fallo de lectura o de decodificación (ultimo_error())
};

class LectorAudio {
public:
    // Crea el decodificador del flujo (sin verificación). Falla si no hay
    // decodificador o no se puede abrir: el texto es la causa en español.
    // Con `mezclar_a_estereo` falso, más de dos canales se entregan todos, en
    // el orden del flujo (para comprobar la decodificación, no para el motor).
    static comun::Resultado<LectorAudio> crear(Contenedor contenedor, int flujo, bool mezclar_a_estereo = true);

    LectorAudio(LectorAudio&&) noexcept;
    LectorAudio& operator=(LectorAudio&&) noexcept;
    ~LectorAudio();

    // Lee y decodifica hasta tener cuadros nuevos o un suceso. Los paquetes de
    // otros flujos se saltan. Tras `Fin` o `Error` sólo devuelve `Fin`.
    PasoLectura siguiente();

    // Las muestras de la última `Audio`: cuadros() × canales_salida() flotantes
    // intercalados. Válidas hasta la siguiente llamada a siguiente().
    const float* muestras() const;
    std::size_t cuadros() const;
    // 1 o 2 (o todos los del flujo sin mezcla); se fija con el primer cuadro
    // decodificado (antes, lo que anuncian los parámetros).
    std::uint32_t canales_salida() const;

    const ParametrosAudio& parametros() const;
    // Cuadros entregados hasta ahora.
    std::uint64_t cuadros_entregados() const;
    // Límite del recorte sin huecos (0 si no se recorta).
    std::uint64_t limite_cuadros() const;
    const std::string& ultimo_error() const;

    Contenedor& contenedor();

private:
    struct Estado;
    explicit LectorAudio(std::unique_ptr<Estado> e);
    std::unique_ptr<Estado> e_;
};

}  // namespace ridazer::lib::ffmpeg
