#pragma once
// La cadena maestra del motor, vista desde el hilo: lo que el bucle le pide
// cuadro a cuadro (procesar, etapa de sala y espacial, medidores) y lo que los
// mensajes le cambian entre bloques. Los ajustes quedan guardados aquí tal
// como llegan (ya recortados); cada etapa los toma al construirse.
//
// Provisional: procesar y la etapa de salida dejan pasar las muestras sin
// tocarlas y el medidor de pico es el máximo absoluto. Las etapas reales
// (subsónico, FIR, sala FDN, ecualizador, karaoke y efectos vocales, volumen,
// dither, topología de sala, modos espaciales, medidores Hilbert y de bandas)
// entran detrás de esta misma interfaz.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mensajes/comando_motor.h"

namespace ridazer::motor {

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
    bool fir_activo = false;
    std::uint8_t fir_perfil = 0;
    mensajes::ParametrosRecinto recinto;
    std::uint8_t modo_resampling = 0;
    std::uint32_t resampler_desde = 0, resampler_hacia = 0;  // último reinicio del resampler
    std::uint8_t topologia = 0;
    float ganancia_zona_b = 1.0f;
    std::uint8_t modo_espacial = 0;
    float angulo = 0.0f, distancia = 0.0f, gamma = 0.0f;
    bool karaoke_activo = false;
    std::string estado_karaoke;
    float fx_reverb = 0.0f, fx_delay_ms = 0.0f, fx_feedback = 0.0f;
    std::array<std::array<float, 31>, 2> bandas_eq{};  // dB por canal
    bool eq_enganchado = false;
};

class CadenaDsp {
public:
    explicit CadenaDsp(std::uint32_t tasa_dispositivo);

    // --- cuadro a cuadro (tiempo real: sin reservas ni cerrojos) ---
    // Cadena maestra sobre la mezcla (con la locución ya sumada).
    void procesar(float& l, float& r);
    // Topología de sala (sólo si `con_topologia`) y modo espacial.
    void sala_y_espacial(float& l, float& r, bool con_topologia);
    // Medidor de pico sobre el par final antes del recorte.
    void medir_pico(float l, float r);
    // Medidor de pico sobre muestras intercaladas (periodo sin render).
    void medir_pico_bloque(std::span<const float> intercaladas);
    // Lee y pone a cero los medidores.
    MedidasSalida tomar_medidas();

    // --- mensajes (entre bloques) ---
    void cambiar_tasa(std::uint32_t hz);
    void reiniciar_resampler(std::uint32_t tasa_pista, std::uint32_t tasa_dispositivo);
    void fijar_banda_eq(std::uint64_t banda, float ganancia_db, bool canal);
    void conmutar_karaoke();
    void fijar_fx_vocal(float reverb, float delay_ms, float feedback);
    void fijar_volumen(float v);
    void fijar_subsonico(bool activo);
    void fijar_dither(bool activo);
    void fijar_convolucion(bool activo, std::uint8_t perfil);
    void fijar_recinto(const mensajes::ParametrosRecinto& p);
    void fijar_modo_resampling(std::uint8_t modo);
    void fijar_topologia(std::uint8_t modo, float ganancia_zona_b);
    void fijar_modo_espacial(std::uint8_t modo);
    void fijar_parametros_espaciales(float angulo, float distancia, float gamma);

    const AjustesCadena& ajustes() const { return ajustes_; }

private:
    AjustesCadena ajustes_;
    MedidasSalida medidas_;
};

}  // namespace ridazer::motor
