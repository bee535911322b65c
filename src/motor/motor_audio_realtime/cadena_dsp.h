#pragma once
// La cadena maestra del motor: convierte cada cuadro de la mezcla de decks
// (con la locución ya sumada) en el cuadro que va al anillo principal. Etapas,
// en este orden: paso alto subsónico de 18 Hz, convolución FIR, sala FDN,
// ecualizador maestro, karaoke y efectos vocales, volumen con compensación de
// sonoridad, dither TPDF con conformado; después (desde el bucle) el enrutado
// cue, la topología de sala, el modo espacial y los medidores.
//
// Cada etapa tiene su interruptor; una etapa apagada cuesta una comprobación.
// Con todas las etapas que alteran muestras apagadas, el volumen en la unidad
// exacta, sin doble bandeja y sin ducking, el dither también se salta (camino
// bit-perfect) y el cuadro sale bit a bit como entró.
//
// El karaoke trabaja en f32 entre el ecualizador y el volumen; la topología
// de sala y el modo espacial, en f32 sobre el cuadro ya ditherado. El
// remuestreador no es una etapa: la cadena guarda su registro y la lectura
// del deck A lo usa.
//
// Sólo el hilo del motor la toca; los mensajes se aplican entre bloques.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "motor/motor_audio_realtime/leyes_mensajes.h"
#include "motor/cadena_dsp/biquad.h"
#include "motor/cadena_dsp/dither_tpdf.h"
#include "motor/cadena_dsp/ecualizador.h"
#include "motor/cadena_dsp/efecto_vocal.h"
#include "motor/cadena_dsp/espacialidad_binaural.h"
#include "motor/cadena_dsp/motor_convolucion_fir.h"
#include "motor/cadena_dsp/remuestreador.h"
#include "motor/cadena_dsp/reverberador_fdn.h"
#include "motor/cadena_dsp/envolvente_hilbert.h"
#include "motor/cadena_dsp/sonoridad.h"

namespace ridazer::motor {

// Lo que se publica cada 16 ms (valores ya escalados).
struct MedidasSalida {
    float pico_l = 0.0f, pico_r = 0.0f;
    float graves = 0.0f, medios = 0.0f, agudos = 0.0f;
    std::uint32_t cuadros = 0;  // cuadros medidos desde la última lectura
};

// Ajustes que los mensajes dejan en la cadena.
struct AjustesCadena {
    std::uint32_t tasa = 0;
    bool subsonico_activo = false;
    bool dither_activo = true;
    float volumen = 1.0f;
    std::uint8_t topologia = 0;
    float ganancia_zona_b = 1.0f;
};


class CadenaDsp {
public:
    // El ecualizador maestro y el karaoke llegan hechos desde el arranque; sin
    // ellos, un ecualizador plano y un karaoke sin micrófono a la tasa del
    // dispositivo.
    explicit CadenaDsp(std::uint32_t tasa_dispositivo, std::optional<EcualizadorMaestro> ecualizador = std::nullopt,
                       std::optional<KaraokeMotor> karaoke = std::nullopt);

    // --- cuadro a cuadro (tiempo real: sin reservas ni cerrojos) ---
    // Etapas 1 a 7 sobre la mezcla. `ganancia_ducking` es la ganancia que la
    // mezcla ya lleva aplicada (1 sin locución) y `doble_bandeja` si el modo
    // de dos decks está activo: ambas sacan el cuadro del camino bit-perfect.
    void procesar(float& l, float& r, float ganancia_ducking, bool doble_bandeja);
    // Topología de sala (sólo si `con_topologia`) y modo espacial.
    void sala_y_espacial(float& l, float& r, bool con_topologia);
    // Una vez por bloque: con el karaoke apagado, lo que llega del micrófono
    // se descarta para que la voz no llegue tarde al encenderlo.
    void atender_microfono();
    // Pone a cero el estado de todas las etapas recursivas (filtros, error del
    // dither); lo llama `procesar` ante una entrada no finita.
    void reiniciar_estados();
    // Medidor de pico sobre el par final antes del recorte.
    void medir_pico(float l, float r);
    // Medidor de pico sobre muestras intercaladas (periodo sin render).
    void medir_pico_bloque(std::span<const float> intercaladas);
    // Lee y pone a cero los medidores (picos y niveles de banda escalados).
    MedidasSalida tomar_medidas();

    // --- mensajes (entre bloques) ---
    // Tasa nueva del dispositivo: subsónico, sonoridad y ecualizador se
    // rediseñan con sus estados; si la tasa cambia, la FIR vuelve a sintetizar
    // su perfil y la sala recalcula retardos y ganancias (ambas desde silencio).
    void cambiar_tasa(std::uint32_t hz);
    // Tasas del remuestreador del deck A (instalación o cambio de tasa con pista).
    void reiniciar_resampler(std::uint32_t tasa_pista, std::uint32_t tasa_dispositivo);
    void fijar_banda_eq(std::uint64_t banda, float ganancia_db, bool canal);
    void conmutar_karaoke();
    void fijar_fx_vocal(float reverb, float delay_ms, float feedback);
    void fijar_volumen(float v);
    void fijar_subsonico(bool activo);
    void fijar_dither(bool activo);
    void fijar_convolucion(bool activo, std::uint8_t perfil);
    void fijar_recinto(const ParametrosRecinto& p);
    void fijar_modo_resampling(std::uint8_t modo);
    // Un nivel de zona B que no es un número deja el nivel como estaba (el
    // modo se aplica igual).
    void fijar_topologia(std::uint8_t modo, float ganancia_zona_b);
    void fijar_modo_espacial(std::uint8_t modo);
    void fijar_parametros_espaciales(float angulo, float distancia, float gamma);

    // ¿Va el cuadro por el camino bit-perfect, sin dither? Volumen en la
    // unidad exacta, ninguna etapa que altere muestras, sin doble bandeja y
    // sin ducking (`ganancia_ducking` 1). Es la regla que aplica `procesar`.
    bool camino_bit_perfect(float ganancia_ducking, bool doble_bandeja) const;
    // Lo mismo y además topología de sala y modo espacial apagados: el cuadro
    // sale de la cadena bit a bit como entró.
    bool intacta(float ganancia_ducking, bool doble_bandeja) const;

    const AjustesCadena& ajustes() const { return ajustes_; }
    const CompensacionSonoridad& sonoridad() const { return sonoridad_; }
    const Biquad& subsonico() const { return subsonico_; }
    double volumen_actual() const { return volumen_actual_; }
    const DitherTpdf& dither() const { return dither_; }
    const EcualizadorMaestro& ecualizador() const { return ecualizador_; }
    const MotorConvolucionFir& fir() const { return fir_; }
    const ReverberadorFdn& recinto() const { return recinto_; }
    const ResamplerSinc& resampler() const { return resampler_; }
    const ConfigKaraoke& karaoke() const { return karaoke_.config; }
    const EfectoVocal& efecto_vocal() const { return karaoke_.efecto; }
    const EspacialidadBinaural& espacial() const { return *espacial_; }
    // El remuestreador que la lectura del deck A usa (ninguno en el modo 0).
    const ResamplerSinc* resampler_deck_a() const { return resampler_.modo != 0 ? &resampler_ : nullptr; }

private:
    // ¿Altera muestras alguna etapa antes del dither (sin contar volumen,
    // doble bandeja ni ducking)? Se recalcula con cada mensaje.
    void recalcular_transparencia();
    bool volumen_en_unidad() const;

    AjustesCadena ajustes_;
    Biquad subsonico_;
    CompensacionSonoridad sonoridad_;
    double volumen_objetivo_ = 1.0;
    double volumen_actual_ = 1.0;
    DitherTpdf dither_;
    bool etapas_alteran_ = false;
    EcualizadorMaestro ecualizador_;
    MotorConvolucionFir fir_;
    ReverberadorFdn recinto_;
    ResamplerSinc resampler_;
    KaraokeMotor karaoke_;
    std::unique_ptr<EspacialidadBinaural> espacial_;  // 34 KiB: fuera de la pila

    EnvolventeHilbert medidor_l_, medidor_r_;
    float pico2_l_ = 0.0f, pico2_r_ = 0.0f;  // picos de la magnitud al cuadrado
    float nivel_graves_ = 0.0f, nivel_medios_ = 0.0f, nivel_agudos_ = 0.0f;
    std::uint32_t cuadros_medidos_ = 0;
    float mono_anterior_ = 0.0f;
};

}  // namespace ridazer::motor
