/*
 * Decodes in-memory audio through the ffmpeg wrapper into interleaved stereo floats and resamples
 * it with remuestrear_lineal when the target rate differs. decodificar_voz opens the container,
 * picks its default audio stream, reads until end or error, duplicates mono samples into both
 * channels, and only then resamples the whole buffer.
 */
#include "locucion/decodificacion_voz.h"

#include <cmath>
#include <string>

#include "comun/consola.h"
#include "lib/ffmpeg/contenedor.h"
#include "lib/ffmpeg/lector_audio.h"

namespace ridazer::locucion {

BuferSonido remuestrear_lineal(std::span<const float> estereo, std::uint32_t origen, std::uint32_t destino) {
    // A trailing odd sample is ignored: 7 floats are 3 frames.
    const std::size_t f = estereo.size() / 2;
    const double k = static_cast<double>(origen) / static_cast<double>(destino);
    // std::round redondea las mitades lejos del cero.
    const auto n = static_cast<std::size_t>(std::round(static_cast<double>(f) / k));
    BuferSonido salida(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // In that example output frame 3 has x = 1.5, so p = 1 and fr = 0.5, halfway between input
        // frames 1 and 2. Frame 199 has p = 99 with no next frame, so frame 99 is held.
        const double x = static_cast<double>(i) * k;
        const double suelo = std::floor(x);
        const auto p = static_cast<std::size_t>(suelo);
        const auto fr = static_cast<float>(x - suelo);
        float al = 0.0f, ar = 0.0f;
        if (p < f) {
            al = estereo[2 * p];
            ar = estereo[2 * p + 1];
        }
        float bl = al, br = ar;
        if (p + 1 < f) {
            bl = estereo[2 * (p + 1)];
            br = estereo[2 * (p + 1) + 1];
        }
        salida[2 * i] = (bl - al) * fr + al;
        salida[2 * i + 1] = (br - ar) * fr + ar;
    }
    return salida;
}

comun::Resultado<BuferSonido> decodificar_voz(std::span<const std::uint8_t> bytes, std::uint32_t frecuencia_objetivo) {
    namespace ff = lib::ffmpeg;
    auto contenedor = ff::Contenedor::desde_memoria(bytes.data(), bytes.size());
    if (!contenedor) return comun::Fallo("Formato de voz no reconocido: " + contenedor.error());
    const std::optional<int> flujo = contenedor->flujo_audio_predeterminado();
    if (!flujo) return comun::Fallo("No se halló pista de audio");
    // The source rate is read here, before the container is moved into the reader on the next
    // line.
    const std::uint32_t origen = contenedor->parametros_audio(*flujo).frecuencia.value_or(FRECUENCIA_VOZ_SIN_DATO);
    auto lector = ff::LectorAudio::crear(std::move(contenedor).valor(), *flujo);
    if (!lector) return comun::Fallo("Error al crear decodificador de voz: " + lector.error());

    BuferSonido muestras;
    for (bool seguir = true; seguir;) {
        switch (lector->siguiente()) {
            case ff::PasoLectura::Audio: {
                const float* m = lector->muestras();
                const std::size_t cuadros = lector->cuadros();
                if (lector->canales_salida() == 1) {
                    for (std::size_t i = 0; i < cuadros; ++i) {
                        muestras.push_back(m[i]);
                        muestras.push_back(m[i]);
                    }
                } else {
                    muestras.insert(muestras.end(), m, m + cuadros * lector->canales_salida());
                }
                break;
            }
            case ff::PasoLectura::PaqueteDanado: break;  // se salta ese paquete
            case ff::PasoLectura::Fin:
            // A read error ends the loop just like the end of the stream, keeping whatever was
            // decoded before it.
            case ff::PasoLectura::Error: seguir = false; break;
        }
    }
    if (muestras.empty()) return comun::Fallo("El decodificador no generó muestras de audio");
    // There is no resampling and no console line when the rates already match or the target is 0.
    if (frecuencia_objetivo == 0 || frecuencia_objetivo == origen) return muestras;
    comun::linea_salida("🎙️ [Locución Hi-Fi] Remuestreando voz TTS de " + std::to_string(origen) + " Hz a " +
                        std::to_string(frecuencia_objetivo) + " Hz (Pitch humano 1.0x restaurado)");
    return remuestrear_lineal(muestras, origen, frecuencia_objetivo);
}

}  // namespace ridazer::locucion
