#pragma once
// Entrada de micrófono (o entrada de instrumento de alta impedancia) para el
// karaoke del motor y para el afinador. Cada apertura da al registro un anillo
// nuevo de 65.536 muestras que llena la función de datos del stream de
// entrada; el dueño del registro lo vacía.
//
// El anillo lleva una sola señal mono (la media de los canales de la entrada)
// a la frecuencia del motor, que el karaoke consume a una muestra por frame de
// salida; la conversión de frecuencia es lineal y sigue los cambios de la
// frecuencia del motor mientras el stream corre.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "comun/resultado.h"
#include "motor/anillo_lockfree.h"
#include "plataforma/capa_dispositivos_audio.h"

namespace ridazer::motor {

inline constexpr std::uint64_t MUESTRAS_ANILLO_MICROFONO = 65536;
inline constexpr std::string_view NOMBRE_MICROFONO_GENERICO = "Micrófono / Hi-Z";

struct EntradaMicrofono {
    std::unique_ptr<plataforma::FlujoAudio> stream_microfono;
    std::shared_ptr<ConsumidorAnillo> microfono;
    std::uint32_t tasa_microfono = 48000;   // frecuencia del dispositivo
    float ganancia_microfono = 1.0f;
    float pico_microfono = 0.0f;
    std::uint16_t canales_microfono = 1;    // canales del dispositivo
    bool microfono_abierto = false;
    // Frecuencia a la que el anillo entrega la señal: la del motor (la celda
    // `tasa_actual` de la salida). Nula: la del propio dispositivo.
    std::shared_ptr<const std::atomic<std::uint32_t>> tasa_motor;
};

// Registro sin stream, con un anillo vacío cuyo productor se suelta en seguida.
EntradaMicrofono crear_entrada_microfono(std::shared_ptr<const std::atomic<std::uint32_t>> tasa_motor = nullptr);

// Abre la entrada por defecto sobre `entrada`. Devuelve el nombre del
// dispositivo o el texto del error; sin entrada no se toca el registro.
comun::Resultado<std::string> abrir_microfono(EntradaMicrofono& entrada, plataforma::CapaDispositivosAudio& capa);

// Mezcla a mono y conversión de frecuencia por interpolación lineal, en
// streaming: sin reservas, entrega la salida en trozos de hasta BLOQUE muestras.
// Con frecuencias iguales la señal mono pasa sin tocarse.
class ConversorMicrofono {
public:
    static constexpr std::size_t BLOQUE = 256;

    template <class Entregar>
    void procesar(std::span<const float> entrada, std::uint16_t canales, std::uint32_t tasa_origen,
                  std::uint32_t tasa_destino, Entregar&& entregar) {
        if (canales == 0 || tasa_origen == 0 || tasa_destino == 0) return;
        const double paso = double(tasa_origen) / double(tasa_destino);
        const std::size_t frames = entrada.size() / canales;
        for (std::size_t f = 0; f < frames; ++f) {
            float x;
            if (canales == 1) {
                x = entrada[f];
            } else {
                double suma = 0.0;
                for (std::uint16_t c = 0; c < canales; ++c) suma += entrada[f * canales + c];
                x = static_cast<float>(suma / canales);
            }
            // Muestras de salida que caen entre la entrada anterior y ésta.
            while (fase_ <= 1.0) {
                const float y = fase_ >= 1.0 ? x : static_cast<float>(anterior_ + (double(x) - anterior_) * fase_);
                bloque_[lleno_++] = y;
                if (lleno_ == BLOQUE) vaciar(entregar);
                fase_ += paso;
            }
            fase_ -= 1.0;
            anterior_ = x;
        }
        vaciar(entregar);
    }

private:
    template <class Entregar>
    void vaciar(Entregar& entregar) {
        if (lleno_ == 0) return;
        entregar(std::span<const float>(bloque_.data(), lleno_));
        lleno_ = 0;
    }

    double fase_ = 1.0;      // posición de la próxima salida desde la entrada anterior
    double anterior_ = 0.0;  // la entrada anterior (silencio antes de la primera)
    std::array<float, BLOQUE> bloque_{};
    std::size_t lleno_ = 0;
};

}  // namespace ridazer::motor
