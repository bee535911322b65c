#pragma once
// Síntesis de guitarra por cuerda pulsada (Karplus-Strong): cada cuerda es un
// ráfaga de ruido que circula por una línea de retardo afinada con un filtro de
// pérdidas; el acorde coloca las cuerdas en el tiempo (rasgueo, arpegio o golpe
// humanizado), las pasa por un resonador de caja y las satura con suavidad.
// Cálculo puro y determinista: el ruido sale de generadores sembrados con la
// entrada, así que la misma entrada da siempre las mismas muestras.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ridazer::musica {

// Cuerdas que un acorde pedido desde fuera hace sonar como mucho: cada una es
// una línea de retardo que recorre toda la duración.
inline constexpr std::size_t VOCES_MAXIMAS_ACORDE = 12;

struct ParametrosCuerda {
    double frecuencia_hz = 110.0;
    double duracion_s = 1.0;
    std::uint32_t frecuencia_muestreo = 44100;
    float brillo = 0.72F;         // se usa entre 0.1 y 1.0
    float decaimiento = 0.9968F;  // ganancia del lazo por periodo, entre 0.95 y 0.9995
};

struct ParametrosRasgueo {
    std::vector<double> frecuencias;  // de la cuerda más grave a la más aguda; 0 = apagada
    double duracion_s = 2.2;
    float rasgueo_ms = 22.0F;
    std::uint32_t frecuencia_muestreo = 44100;
    std::uint8_t articulacion = 0;   // 0 rasgueo, 1 arpegio, 2 golpe en bloque; otro valor rasguea
    std::uint8_t perfil_cuerpo = 0;  // 0 a 3; otro valor es la caja 0
};

// Retardo del lazo de una cuerda: longitud entera de la línea, fracción que
// cubre el pasatodo y su coeficiente.
struct RetardoCuerda {
    std::size_t longitud = 2;
    double fraccion = 0.0;
    float coeficiente = 1.0F;
};

// Una nota del acorde: dónde empieza, qué voz suena (posición en la lista de
// cuerdas que suenan y su índice en `frecuencias`) y con qué pulsación.
struct NotaRasgueo {
    std::size_t inicio = 0;
    std::size_t posicion_voz = 0;
    std::size_t indice_frecuencia = 0;
    float brillo = 0.0F;
    float decaimiento = 0.0F;
    float ganancia = 0.0F;
};

RetardoCuerda retardo_cuerda(double frecuencia_hz, std::uint32_t frecuencia_muestreo);
// Semilla del ruido de una cuerda: la frecuencia pedida (sin limitar) × 100.
std::uint32_t semilla_cuerda(double frecuencia_hz);

// Muestras de una cuerda, round(frecuencia × duración), sin recortar.
std::vector<float> sintetizar_cuerda(const ParametrosCuerda& p);

// Las notas que tocará el acorde, en el orden en que se suman.
std::vector<NotaRasgueo> planificar_rasgueo(const ParametrosRasgueo& p);

// Resonador de caja y saturación suave sobre la suma seca, en el sitio.
void aplicar_cuerpo(std::vector<float>& muestras, std::uint8_t perfil_cuerpo, std::uint32_t frecuencia_muestreo);

// El acorde terminado: mono, round(duración × frecuencia) muestras entre −1 y 1.
std::vector<float> rasguear_acorde(const ParametrosRasgueo& p);

}  // namespace ridazer::musica
