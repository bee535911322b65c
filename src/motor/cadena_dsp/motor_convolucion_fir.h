#pragma once
// Convolución FIR de la cadena maestra: cada canal con su respuesta al
// impulso, sintetizada desde uno de cuatro perfiles (dos salas, una curva
// objetivo de auriculares y el color de una cinta analógica) y normalizada por
// su norma L1, de modo que nunca sube el pico.
//
// Forma directa en doble precisión. El producto interno no usa módulo: la
// historia es un anillo de 2.048 muestras y las tomas recorren sus dos tramos
// contiguos contra una copia invertida de la respuesta, con sumas parciales
// independientes que el compilador lleva a registros vectoriales. Sólo el
// hilo del motor lo toca; las listas se reservan una vez, al crearlo.
#include <cstdint>
#include <vector>

namespace ridazer::motor {

inline constexpr std::size_t TAPS_FIR_MAXIMO = 2048;  // tamaño de cada lista
inline constexpr std::uint8_t PERFILES_FIR = 5;       // 0 (identidad) a 4

struct MotorConvolucionFir {
    std::vector<double> ir_izquierda;        // 2.048; sólo cuentan las `longitud` primeras
    std::vector<double> ir_derecha;          // 2.048
    std::vector<double> historia_izquierda;  // 2.048, anillo
    std::vector<double> historia_derecha;    // 2.048, anillo
    std::uint64_t posicion = 0;              // próxima escritura del anillo
    std::uint64_t longitud = 1;              // tomas en uso (1 a 1.536)
    double frecuencia_muestreo = 0.0;        // tasa con la que se sintetizan las colas
    bool activo = false;
    std::uint8_t perfil = 0;
    // Las respuestas al revés (invertida[j] = ir[longitud − 1 − j]) para el
    // producto interno hacia delante.
    std::vector<double> invertida_izquierda, invertida_derecha;

    // ¿Corre la etapa? (encendida y con un perfil que no es la identidad)
    bool procesa() const { return activo && perfil != 0; }
    // Un cuadro: entra en la historia y sale la convolución de cada canal.
    void procesar(double& l, double& r);
    void limpiar_historias();
};

// Respuestas de identidad, historias a cero, apagado, perfil 0.
MotorConvolucionFir crear_motor_convolucion(double fs);
// Sintetiza el perfil (más de 4 es 0) a la tasa del motor, con historias a
// cero; lo enciende para los perfiles 1 a 4 y lo apaga para el 0.
void fijar_perfil_fir(MotorConvolucionFir& motor, std::uint8_t perfil);
// Tomas de cada perfil.
std::uint64_t tomas_perfil_fir(std::uint8_t perfil);

}  // namespace ridazer::motor
