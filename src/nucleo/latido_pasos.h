#pragma once
// Los pasos del latido de la interfaz, sin el contexto del bucle: lo que el
// latido lee y escribe llega en `EntradaLatido`, así cada paso se prueba solo.
//
// Un latido (hilo de la interfaz, como mucho cada 16 ms): lee el estado del
// motor, vigila el silencio mientras suena, toma las últimas 1.024 muestras de
// salida, analiza el espectro al ritmo que permite el nivel de carga, refleja
// el estado en la telemetría, avisa a la página del cambio de pista, le manda
// el pulso de telemetría (sólo si difiere del último que le mandó: en reposo la
// página no recibe nada) y, con el afinador encendido, su lectura.
//
// Todo número que va a la página se escribe con sus decimales fijos; uno que no
// es finito se escribe 0.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "motor/analizador_espectral.h"
#include "motor/motor_audio_realtime/motor_audio_realtime.h"
#include "remoto/organo_telemetria.h"

namespace ridazer::nucleo {

inline constexpr std::size_t MUESTRAS_BLOQUE_VISUAL = 1024;  // estéreo intercalado: 512 cuadros
inline constexpr float UMBRAL_SILENCIO = 0.00056234f;        // -65 dBFS
inline constexpr std::uint32_t MS_POR_LATIDO = 16;
inline constexpr std::uint32_t SILENCIO_RESCATE_MS = 3500;
inline constexpr std::size_t CAPACIDAD_PULSO = 2560;
// Un pulso igual al último se calla, salvo uno de cada tantos (288 ms de
// pulsos calculados a 16 ms): la página que cargó tarde también lo recibe, y
// la de la ventana sigue dando los pulsos por vivos (los da por muertos a los
// 350 ms) y sondea cada 1,5 s en vez de cada 500 ms.
inline constexpr std::uint32_t PULSOS_REPETIDOS_MAXIMOS = 18;
static_assert(PULSOS_REPETIDOS_MAXIMOS * MS_POR_LATIDO < 350, "la página daría los pulsos por muertos en reposo");
inline constexpr std::size_t BANDAS_TERCIO = 31;
inline constexpr std::size_t BANDAS_BARK = 48;
inline constexpr std::uint64_t LATIDOS_ESTIMACION_A4 = 25;

inline constexpr std::string_view LINEA_RESCATE =
    "🚨 [Veedor • Watchdog Anti-Silencio] Silencio continuo > 3.5s detectado con reproductor activo. "
    "Rescatando sala...";

// Lo que el latido usa de un análisis del espectro. El análisis vacío: todo
// cero salvo la correlación de fase, 1.
struct LecturaAnalizador {
    std::array<float, BANDAS_BARK> bark{};
    float pico_l = 0.0f, pico_r = 0.0f;
    float correlacion_fase = 1.0f, iacc = 0.0f, asw = 0.0f;
    std::array<float, 4> macro{};
    std::array<float, BANDAS_TERCIO> tercios{};
};

// El analizador visto desde el latido: analiza 1.024 muestras intercaladas
// con la frecuencia del dispositivo que publica el motor (el analizador la
// toma si está entre 22.050 y 384.000 Hz) y deja el resultado en la lectura.
// Vacío: la lectura no cambia (se queda el análisis vacío).
using AnalizadorLatido =
    std::function<void(std::span<const float> muestras, std::uint32_t dac_sr, LecturaAnalizador&)>;

// El analizador de la salida como gancho del latido: toma la frecuencia (si
// está en rango), analiza y copia lo que el latido usa.
void analizar_salida(motor::EstadoAnalizador& estado, std::span<const float> muestras, std::uint32_t dac_sr,
                     LecturaAnalizador& lectura);

// Piezas del afinador que el latido usa; cada una puede faltar.
struct AfinadorLatido {
    // La4 de la grabación a partir del bloque visual (nada: no cambia).
    std::function<std::optional<double>(std::span<const float> bloque, std::uint32_t frecuencia)> estimar_a4;
    // Toma hasta 2.048 muestras del micrófono del afinador (con su ganancia y
    // su nivel de pico); nada si está cerrado o su anillo vacío.
    std::function<std::optional<std::span<const float>>()> leer_microfono;
    // Mide el tono y las seis cuerdas: los dos argumentos ya escritos (la
    // lectura o "null", y el arreglo de cuerdas); nada si no se pudo escribir.
    std::function<std::optional<std::pair<std::string, std::string>>(std::span<const float>)> medir;
};

// Lo que persiste entre latidos (además de las celdas compartidas).
struct EstadoLatido {
    std::array<float, MUESTRAS_BLOQUE_VISUAL> bloque_visual{};
    LecturaAnalizador ultimo_analisis;
    std::int64_t ultima_pista_notificada = -1;
    std::uint64_t contador_a4 = 0;
    double a4_grabacion_hz = 440.0;
    std::string pulso;           // reservado una vez: CAPACIDAD_PULSO
    std::string pulso_anterior;  // el último que salió hacia la página (vacío: ninguno)
    std::uint32_t pulsos_sin_salir = 0;  // pulsos iguales al último, callados desde entonces
    // Los valores sueltos del último pulso escrito sin sonar (onda y tercios a
    // cero): con los mismos, el texto sería otra vez `pulso_anterior`.
    std::array<float, 12> reposo_anterior{};
    bool hay_reposo_anterior = false;

    AnalizadorLatido analizar;
    AfinadorLatido afinador;

    EstadoLatido() {
        pulso.reserve(CAPACIDAD_PULSO);
        pulso_anterior.reserve(CAPACIDAD_PULSO);
    }
};

// Las celdas compartidas que escribe el latido.
struct CeldasLatido {
    std::atomic<std::uint32_t>& silencio_ms;
    std::atomic<std::uint32_t>& rescates;
    std::atomic<bool>& rescate_hecho;
    std::atomic<bool>& pureza;
    std::atomic<bool>& con_perdida;
};

// Un latido: lo que viene de fuera en esta pasada.
struct EntradaLatido {
    EntradaLatido(motor::EstadoMotorAudio& m, remoto::EstadoTelemetria* t, CeldasLatido c)
        : motor(m), telemetria(t), celdas(c) {}
    motor::EstadoMotorAudio& motor;
    remoto::EstadoTelemetria* telemetria;  // nulo: no se refleja nada
    CeldasLatido celdas;
    std::uint8_t nivel_carga = 0;           // ACTIVIDAD_RECIENTE
    std::uint64_t ticks_gobernador = 0;     // antes del incremento de esta pasada
    bool salida_movil = false;
    // Copia la toma visual del DAC (intento de cerrojo); vacía: no copia nada.
    std::function<void(std::span<float>)> copiar_toma_dac;
    // Evalúa un guion en la página; vacío: sin página.
    std::function<void(std::string_view)> notificar;
    // Manda ComandoMotor::Siguiente; vacío: nada.
    std::function<void()> rescatar;
    bool afinador_activo = false;
    double a4_referencia_hz = 440.0;
};

// Valores que muestran los medidores en este latido.
struct ValoresPantalla {
    float pico_l = 0.0f, pico_r = 0.0f;
    float graves = 0.0f, medios = 0.0f, agudos = 0.0f;
    float correlacion_fase = 1.0f, iacc = 1.0f, asw = 0.0f;
};

// El latido entero (pasos 2 a 11; la máquina Beta y el gobernador los corre el ejecutor).
void latido(EstadoLatido& estado, EntradaLatido& entrada);

// --- Pasos sueltos -----------------------------------------------------------

// Vigía de silencio. true: toca rescatar (ya sumado a `rescates` y escrita la línea).
bool vigilar_silencio(bool sonando, float pico_l, float pico_r, CeldasLatido& celdas);

// ¿Analiza este latido? Nivel 3: cuando los ticks son múltiplo de 4; nivel 2:
// pares; niveles 0 y 1: siempre.
bool latido_de_cadencia(std::uint8_t nivel, std::uint64_t ticks);

ValoresPantalla valores_pantalla(bool sonando, const LecturaAnalizador& a, float pico_motor_l, float pico_motor_r);

// Guion del cambio de pista activa.
std::string guion_pista_activa(std::int64_t pista_id);

// El pulso de 60 fps, escrito en `destino` (se vacía antes; su capacidad se conserva).
struct DatosPulso {
    float pico_l = 0.0f, pico_r = 0.0f, tiempo = 0.0f, duracion = 0.0f;
    bool sonando = false, fin_de_pista = false;
    std::span<const float> tercios;  // 31 niveles (ceros si no suena)
    std::span<const float> bloque;   // 1.024 muestras intercaladas
    float graves = 0.0f, medios = 0.0f, agudos = 0.0f;
    float correlacion_fase = 1.0f, iacc = 1.0f, asw = 0.0f;
};
void escribir_pulso(std::string& destino, const DatosPulso& d);

// Guion del afinador: con lectura (dos argumentos ya escritos) o la forma nula.
std::string guion_afinador(std::optional<std::pair<std::string, std::string>> lectura, double a4_grabacion,
                           double a4_referencia);

}  // namespace ridazer::nucleo
