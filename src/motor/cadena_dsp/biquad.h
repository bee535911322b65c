#pragma once
// Sección de segundo orden compartida por la cadena maestra y los filtros de
// los decks: forma directa II transpuesta en doble precisión, con su
// diseñador RBJ. Los coeficientes ya vienen divididos por a0; cada canal de un
// par estéreo guarda su propio estado.
#include <array>
#include <cmath>
#include <cstdint>

namespace ridazer::motor {

enum class TipoBiquad : std::uint8_t {
    Pico = 0,
    EstanteGraves = 1,
    EstanteAgudos = 2,
    PasoBajo = 3,
    PasoAlto = 4,
    Rechazo = 5,
};

struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    std::array<double, 4> estado{};  // s1, s2 del canal izquierdo; s1, s2 del derecho
    float frecuencia = 0.0f;         // Hz
    float ganancia = 0.0f;           // dB
    float q = 0.7071f;
    TipoBiquad tipo = TipoBiquad::Pico;
    bool activo = false;

    // Una muestra del canal 0 (izquierdo) o 1 (derecho). Una entrada o un
    // estado no finito no se queda pegado: esa muestra sale 0 y el estado del
    // canal vuelve a cero.
    double procesar(double x, unsigned canal) {
        double& s1 = estado[2 * canal];
        double& s2 = estado[2 * canal + 1];
        const double y = b0 * x + s1;
        if (!std::isfinite(y)) {
            s1 = s2 = 0.0;
            return 0.0;
        }
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    void procesar_par(double& l, double& r) {
        l = procesar(l, 0);
        r = procesar(r, 1);
    }
    void poner_identidad() {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }
    void limpiar_estado() { estado = {}; }
};

// Guarda tipo, frecuencia, ganancia y max(q, 0,05) y calcula los coeficientes
// (RBJ) con la frecuencia limitada a 10 Hz .. 0,49·fs. Un registro inactivo, o
// un pico de menos de 0,02 dB, queda en la identidad; también una tasa tan
// baja que ese intervalo no existe (fs < 20,5 Hz). El estado no se toca.
void disenar_biquad(Biquad& bq, TipoBiquad tipo, float frecuencia, float ganancia_db, float q, double fs);

// El paso alto Butterworth de 18 Hz de la cadena (identidad para fs = 0).
void disenar_subsonico(Biquad& bq, double fs);

}  // namespace ridazer::motor
