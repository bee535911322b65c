#pragma once
// Ecualizador gráfico maestro de 24 bandas en los centros ISO de tercio de
// octava de 20 Hz a 4 kHz: un banco de secciones de pico (Q 4,3) por canal, en
// forma directa II transpuesta y doble precisión. Los perfiles de salida son
// cinco curvas con nombre que se cargan de una vez.
//
// Sin enganchar (perfil 0) no procesa y la cadena conserva su camino
// bit-perfect; la primera banda que se toca lo engancha y ya no se suelta.
// Enganchado con todas las bandas en 0 dB es la identidad exacta (cada
// sección lo es por debajo de 0,02 dB) y tampoco saca a la cadena de ese camino.
// Sólo el hilo del motor lo toca después del arranque; sin reservas.
#include <array>
#include <cstdint>
#include <string_view>

namespace ridazer::motor {

inline constexpr std::size_t BANDAS_EQ = 24;
inline constexpr std::array<double, BANDAS_EQ> CENTROS_EQ = {
    20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500,
    3150, 4000};
inline constexpr float GANANCIA_MAXIMA_EQ = 12.0f;  // dB, en ambos sentidos

// Curvas de salida con nombre (su nombre sale en el banner de arranque).
enum class PerfilSalida : std::uint8_t {
    PlanoPuro = 0,
    AireAcustico = 1,
    CalidezValvular = 2,
    SalaViva = 3,
    VocalIntima = 4,
};
std::string_view nombre_perfil_salida(PerfilSalida p);
// Las 24 ganancias (dB) de un perfil, de 20 Hz a 4 kHz.
const std::array<float, BANDAS_EQ>& ganancias_perfil_salida(PerfilSalida p);

// Una sección de pico con su estado (forma directa II transpuesta).
struct SeccionEq {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double procesar(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

struct EcualizadorMaestro {
    std::array<SeccionEq, BANDAS_EQ> secciones_izquierda{};
    std::array<SeccionEq, BANDAS_EQ> secciones_derecha{};
    std::array<float, BANDAS_EQ> ganancias_izquierda{};  // dB
    std::array<float, BANDAS_EQ> ganancias_derecha{};    // dB
    float frecuencia_muestreo = 0.0f;
    std::uint8_t perfil = 0;  // último PerfilSalida aplicado; 0 también dice "sin enganchar"
    bool enlazado = true;     // un cambio de banda fija los dos canales

    bool enganchado() const { return perfil != 0; }
    // ¿Cambia alguna muestra? Enganchado y con alguna sección que no es la identidad.
    bool altera() const;
    // Un cuadro por las 24 secciones de cada canal, de 20 Hz a 4 kHz. Un
    // estado que deja de ser finito vuelve a cero (esa muestra sale 0).
    void procesar(double& l, double& r);
    void limpiar_estados();
};

// Ganancias y estados a cero, a la tasa dada, perfil 0, enlazado; diseña las bandas.
EcualizadorMaestro crear_ecualizador_maestro(float fs);
// Carga un perfil en los dos canales (PlanoPuro pone todo a 0 dB) y rediseña;
// los estados siguen.
void aplicar_perfil_salida(EcualizadorMaestro& eq, PerfilSalida perfil);
// Rediseña las 24 bandas de los dos canales con sus ganancias (identidad por
// debajo de 0,02 dB); los estados siguen. Con una tasa no positiva no toca nada.
void disenar_eq_24_bandas(EcualizadorMaestro& eq);
// Fija una banda (ignora banda > 23; una ganancia no finita deja la banda como
// estaba; recorta a ±12 dB), en los dos canales si está enlazado, y la rediseña.
void ajustar_banda_eq(EcualizadorMaestro& eq, bool canal, std::uint64_t banda, float ganancia);
// Coeficientes de una sección de pico de Q 4,3 en `centro` Hz con `ganancia_db`.
SeccionEq disenar_seccion_eq(double centro, float ganancia_db, double fs);

}  // namespace ridazer::motor
