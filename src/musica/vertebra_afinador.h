#pragma once
// El estado del afinador de precisión que guarda el hilo de la interfaz: la
// referencia de La4 y el temperamento elegidos, con lo que la medida usa.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::musica {

enum class Temperamento : std::uint8_t {
    Igual12TET = 0,
    JustaZarlino = 1,
    Pitagorico = 2,
    MesotonicoCuartoComa = 3,
    WerckmeisterIII = 4,
};
inline constexpr std::uint8_t NUM_TEMPERAMENTOS = 5;

// Nombre de la variante ("Igual12TET", ...), el que se imprime en los registros.
std::string_view nombre_variante_temperamento(Temperamento t);
// Nombre para mostrar ("12-TET (Temperamento Igual)", ...).
std::string_view nombre_temperamento(Temperamento t);
// Un número de temperamento: los de 5 en adelante son Igual12TET.
Temperamento temperamento_de_id(std::uint8_t id);

inline constexpr double A4_MINIMO_HZ = 400.0;
inline constexpr double A4_MAXIMO_HZ = 460.0;

struct EstadoAfinador {
    std::vector<double> buffer_nsdf;  // max(tamaño, 2.048) ceros: limita la ventana de análisis
    double a4_referencia_hz = 440.0;
    float fase_estroboscopica = 0.0f;
    bool estiramiento = true;
    Temperamento temperamento = Temperamento::Igual12TET;
};

EstadoAfinador crear_afinador(std::size_t tamano_buffer);

// Una lectura del afinador: la nota más cercana en el temperamento elegido, la
// desviación de su objetivo, los 16 primeros armónicos, la inarmonicidad y la
// fase del estroboscopio.
struct LecturaAfinador {
    double frecuencia_medida_hz = 0.0;    // redondeada a 0,01 Hz
    double frecuencia_objetivo_hz = 0.0;  // redondeada a 0,01 Hz
    std::string nota_anglo;               // "A4", "C#3"
    std::string nota_latina;              // "La4", "Do#3"
    std::int32_t octava = 0;
    double desviacion_cents = 0.0;  // redondeada a 0,01 cent
    float claridad_nsdf = 0.0f;
    double inarmonicidad_b = 0.0;
    float fase_estroboscopica_rad = 0.0f;
    std::array<float, 16> armonicos_16{};
    bool afinado_bloqueado = false;  // desviación sin redondear dentro de ±0,8 cent
    std::string temperamento_nombre;
};

// Cents sobre Do de cada clase de altura (0 = Do, 9 = La) en un temperamento.
const std::array<double, 12>& tabla_cents_temperamento(Temperamento t);

// Método de McLeod (función de diferencia cuadrada normalizada) sobre hasta
// `buffer_nsdf.size()` muestras mono. Nada con menos de 256 muestras, tasa 0,
// silencio (RMS < 0,002) o sin un máximo claro; si mide, avanza la fase del
// estroboscopio del estado.
std::optional<LecturaAfinador> medir_tono_mpm(EstadoAfinador& estado, const float* muestras, std::size_t cantidad,
                                              std::uint32_t frecuencia_muestreo);

// Añade la lectura como objeto JSON compacto con sus claves en orden; un valor
// no finito se escribe null.
void serializar_lectura_afinador(const LecturaAfinador& lectura, std::string& salida);

// --- Las seis cuerdas al aire y el La4 de una grabación ----------------------

struct CuerdaAlAire {
    std::uint8_t numero = 0;  // 6 (la más grave) a 1
    std::string_view nombre;  // "E2" … "E4"
    double frecuencia_hz = 0.0;  // con La4 = 440 Hz
};
inline constexpr std::array<CuerdaAlAire, 6> CUERDAS_GUITARRA{{
    {6, "E2", 82.4068892282175},
    {5, "A2", 110.0},
    {4, "D3", 146.8323839587038},
    {3, "G3", 195.9977179908746},
    {2, "B3", 246.94165062806206},
    {1, "E4", 329.6275569128699},
}};

// Una cuerda: el parcial más fuerte a ±50 cents de su tono esperado.
struct LecturaCuerda {
    std::uint8_t numero_cuerda = 0;
    std::string_view nombre;
    double frecuencia_esperada_hz = 0.0;   // redondeada a 0,01 Hz
    double frecuencia_detectada_hz = 0.0;  // redondeada a 0,01 Hz
    double desviacion_cents = 0.0;         // redondeada a 0,1 cent
    float energia = 0.0f;                  // 0 a 1
};

// Las seis cuerdas (de la sexta a la primera) sobre las muestras mono, a la
// frecuencia de muestreo de la entrada: 51 sondas de Goertzel a 2 cents de
// distancia alrededor de cada tono esperado (escalado por el La4 del estado).
// Sin muestras o con frecuencia 0, cada cuerda da su tono esperado y energía 0.
std::array<LecturaCuerda, 6> analizar_seis_cuerdas(const EstadoAfinador& estado, const float* muestras,
                                                   std::size_t cantidad, std::uint32_t frecuencia_muestreo);

void serializar_lectura_cuerda(const LecturaCuerda& lectura, std::string& salida);

// El La4 al que está afinada una grabación (estéreo intercalado): media
// circular, ponderada por la claridad, de la desviación de sus notas respecto
// del temperamento igual a 440 Hz, en ventanas de hasta 2.048 cuadros cada 512.
// 440.0 con menos de 1.024 muestras, frecuencia 0 o sin notas claras.
double estimar_a4_grabacion(const float* estereo, std::size_t cantidad, std::uint32_t frecuencia_muestreo);

}  // namespace ridazer::musica
