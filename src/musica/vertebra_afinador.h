#pragma once
// El estado del afinador de precisión que guarda el hilo de la interfaz: la
// referencia de La4 y el temperamento elegidos, con lo que la medida usa.
#include <cstdint>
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

}  // namespace ridazer::musica
