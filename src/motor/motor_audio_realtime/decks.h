#pragma once
// Los tres decks del motor (A, B y pre-escucha) y el estado de mezcla.
// Todo pertenece al hilo del motor. Aquí están los campos y las operaciones
// que aplican los mensajes (cargar, posicionar, detener, cue, loop); la
// lectura de muestras de la pista, la mezcla A/B y el enrutado cue están en
// mezcla_decks.cpp, con las leyes de mezcla como funciones puras.
#include <array>
#include <cstdint>
#include <memory>

#include "mensajes/comando_motor.h"
#include "motor/motor_audio_realtime/leyes_mensajes.h"
#include "motor/cadena_dsp/biquad.h"
#include "motor/cadena_dsp/remuestreador.h"
#include "motor/motor_audio_realtime/pista_motor.h"

namespace ridazer::motor {

class PistaEnRam;

inline constexpr std::size_t MUESTRAS_VENTANA_DECK = 2048;

// Conversión saturada de segundos·tasa a cuadros: NaN y negativos dan 0.
std::uint64_t cuadros_saturados(double cuadros);

struct EstadoDeck {
    std::shared_ptr<PistaEnRam> pista;  // la pista en RAM (puede faltar en pruebas)
    bool cargado = false;               // el deck tiene pista
    DatosPistaMotor datos;              // copia de lo que el motor lee de la pista
    std::uint64_t posicion = 0;         // en muestras intercaladas (2 × cuadro)
    double posicion_frames = 0.0;       // en cuadros, fraccionaria
    double ratio = 1.0;                 // razón de velocidad
    std::uint64_t punto_cue = 0;        // en cuadros
    std::uint64_t loop_inicio = 0, loop_fin = 0;  // en cuadros (0 = sin fijar)
    std::array<float, MUESTRAS_VENTANA_DECK> ventana{};
    std::uint64_t ventana_inicio = 0, ventana_fin = 0;  // inicio = fin = 0: inválida
    bool reproduciendo = false;
    bool terminada = false;
    bool loop_activo = false;

    // Cuadro de inicio: offset × tasa, saturado.
    std::uint64_t cuadro_inicio() const;
    void invalidar_ventana() { ventana_inicio = ventana_fin = 0; }
    void ir_a_cuadro(std::uint64_t cuadro);
    // Instala una pista en su cuadro de inicio (cue ahí, loop borrado, ventana
    // inválida, terminada := false). No toca `reproduciendo`.
    void instalar(std::shared_ptr<PistaEnRam> p, DatosPistaMotor d);
    // Suelta la pista.
    void descargar();
    // Busca t segundos dentro de la pista (contados desde su offset; nunca antes de él).
    void posicionar(double segundos);
    // Vuelve al cuadro de inicio (parada).
    void volver_al_inicio();
    // `cuadros_salida` cuadros que el deck dio a una salida de `tasa_salida`
    // no llegaron a sonar (se descartaron): si suena, vuelve atrás lo que
    // leyó para ellos, nunca antes de su cuadro de inicio.
    void devolver_no_sonado(std::uint64_t cuadros_salida, std::uint32_t tasa_salida);
    // Segundos reproducidos desde el offset de la pista (0 sin pista o con tasa 0).
    double segundos() const;
    // Acciones del loop: "in", "out", "reloop" y "exit".
    void accion_loop(std::string_view accion, std::uint32_t tasa_dispositivo);
    // El botón CUE: para y vuelve al punto cue.
    void volver_al_cue();
};

// Filtro de un solo mando de un deck: su diseño actual, si está activo y su
// biquad (el estado de cada canal sobrevive a un rediseño).
struct FiltroDeck {
    bool activo = false;
    FiltroFx diseno;
    Biquad biquad;
};

// FiltroFxDeck: zona muerta → apagado y estado a cero; si no, paso bajo o
// paso alto con Q 1 diseñado a la tasa del dispositivo.
void disenar_filtro_deck(FiltroDeck& filtro, float valor, std::uint32_t tasa_dispositivo);

// Ganancias que la mezcla calcula una vez por bloque.
struct GananciasBloque {
    float ga = 1.0f, gb = 0.0f;  // crossfader de igual potencia
    float s = 0.0f;              // curva suave de los graves (low-swap)
    std::array<float, 2> deck{1.0f, 1.0f};  // fader × (doble bandeja: sonoridad × aislador)
};

struct EstadoDecks {
    EstadoDeck a, b, cue;
    // Mezcla.
    float crossfader = 0.0f;                     // 0 = todo deck A
    std::array<float, 2> fader{1.0f, 1.0f};      // por deck
    std::array<std::array<float, 3>, 2> isolador{};  // dB graves, medios, agudos
    std::array<FiltroDeck, 2> filtro{};
    bool low_swap = true;
    std::array<float, 4> estado_low_swap{};  // B izq/der, A izq/der
    bool doble_bandeja = false;
    // Pre-escucha.
    float cue_volumen = 1.0f;
    float cue_mezcla = 0.5f;
    std::uint8_t cue_modo = 0;  // enrutado cue
    bool cue_render = false;
    bool cue_abierta = false;   // hay salida cue propia
    GananciasBloque ganancias;  // preparar_bloque_mezcla

    EstadoDeck& deck(std::uint8_t n) { return n == 0 ? a : b; }
    // ¿Puede sonar algún deck? (A reproduciendo; B en doble bandeja; cue con render).
    bool alguno_suena() const;
    // Lo mismo, pero sólo decks con pista (los que pueden dar muestras).
    bool alguno_suena_con_pista() const;
};

// --- Lectura y mezcla (mezcla_decks.cpp) ------------------------------------

struct ParEstereo {
    float l = 0.0f, r = 0.0f;
};

struct CuadroDecks {
    ParEstereo musica;        // mezcla de A y B (sin locución)
    bool produjo_a = false;
    bool produjo_b = false;
    bool produjo_cue = false;
    ParEstereo cue;           // el par del deck cue, si produjo
    bool alguno() const { return produjo_a || produjo_b || produjo_cue; }
};

// Leyes de mezcla (puras).
struct GananciasCrossfader {
    float a = 1.0f, b = 0.0f;
};
// x recortado a 0..1 (NaN: todo deck A): gA = cos(x·π/2), gB = sin(x·π/2).
GananciasCrossfader ganancias_crossfader(float x);
// Curva suave 3x² − 2x³ con la que los graves cambian de deck en low-swap.
float curva_low_swap(float x);
// Aislador de tres bandas sobre la señal entera: 0,33·g_graves + 0,34·g_medios
// + 0,33·g_agudos, con g = 10^(dB/20) y 0 a −48 dB o menos.
float ganancia_aislador(const std::array<float, 3>& db);
// Recorte suave por encima de −1 dBFS, nunca más de 0,999.
float recorte_suave(float v);

// ¿Lee el deck su pista a paso 1 (misma tasa que el dispositivo y velocidad
// 1), muestra a muestra y sin interpolar?
bool lectura_directa(const EstadoDeck& deck, std::uint32_t tasa_dispositivo);

// Lee un cuadro de un deck (lectura directa a paso 1; si no, interpolación: con `sinc` por su tabla, si no lineal; bucles y fin de
// pista). false si el deck no dio muestra.
bool leer_deck(EstadoDeck& deck, std::uint32_t tasa_dispositivo, ParEstereo& par,
               const ResamplerSinc* sinc = nullptr);

// Prepara las ganancias del bloque (crossfader, curva, faders, aisladores).
void preparar_bloque_mezcla(EstadoDecks& decks);

// Lee un cuadro de cada deck que participa y mezcla A y B. `sinc_a`: el
// remuestreador con el que se lee el deck A (ninguno: interpolación lineal).
CuadroDecks leer_y_mezclar_decks(EstadoDecks& decks, std::uint32_t tasa_dispositivo,
                                 const ResamplerSinc* sinc_a = nullptr);

// Enrutado cue sobre el par principal ya procesado por la cadena. Escribe el
// par de la salida cue. Devuelve true cuando la topología de sala se aplica a
// este cuadro (el cue no se mezcló ni se dividió).
bool enrutar_cue(const EstadoDecks& decks, const CuadroDecks& cuadro, ParEstereo& principal,
                 ParEstereo& salida_cue);

}  // namespace ridazer::motor
