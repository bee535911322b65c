#pragma once
// Medidor de pico de la salida: un transformador de Hilbert de 63 coeficientes
// (ventana de Blackman-Harris) da la señal en cuadratura; la magnitud analítica
// √(y² + d²), con d la muestra retrasada 31 posiciones, es la envolvente del
// canal. Uno por canal; sin reservas en tiempo real.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace ridazer::motor {

inline constexpr std::size_t TAPS_HILBERT = 63;

// Los 63 coeficientes: 0 en las posiciones impares.
const std::array<float, TAPS_HILBERT>& coeficientes_hilbert();

class EnvolventeHilbert {
public:
    EnvolventeHilbert();

    // Mete una muestra y devuelve la magnitud analítica.
    float procesar(float x) { return std::sqrt(procesar_cuadrado(x)); }

    // Lo mismo, al cuadrado (y² + d²): el máximo de los cuadrados da el mismo
    // pico sin una raíz por muestra.
    float procesar_cuadrado(float x) {
        // Sólo los coeficientes pares no son nulos: la salida en n usa las
        // muestras n, n−2, …, n−62, todas de la misma paridad que n. Cada
        // paridad tiene su propio anillo de 32 muestras, duplicado para que las
        // 32 más recientes queden contiguas (de la más antigua a la más nueva).
        const unsigned p = paridad_;
        Mitad& m = mitades_[p];
        m.anillo[m.pos] = x;
        m.anillo[m.pos + MITAD] = x;
        const float* ventana = &m.anillo[m.pos + 1];  // ventana[31] = x[n], ventana[31 − k] = x[n − 2k]
        Vector4 suma_a{0.0f, 0.0f, 0.0f, 0.0f}, suma_b = suma_a;
        for (std::size_t i = 0; i < MITAD; i += 8) {
            Vector4 c0, c1, v0, v1;
            std::memcpy(&c0, &coef_[i], sizeof c0);
            std::memcpy(&c1, &coef_[i + 4], sizeof c1);
            std::memcpy(&v0, ventana + i, sizeof v0);
            std::memcpy(&v1, ventana + i + 4, sizeof v1);
            suma_a += c0 * v0;
            suma_b += c1 * v1;
        }
        const Vector4 suma = suma_a + suma_b;
        const float y = (suma[0] + suma[1]) + (suma[2] + suma[3]);
        // x[n − 31] está 15 pasos por detrás de la más reciente de la otra
        // paridad (x[n − 1]), que está en pos + 31.
        const Mitad& o = mitades_[p ^ 1u];
        const float d = o.anillo[o.pos + 16];
        m.pos = m.pos + 1 == MITAD ? 0 : m.pos + 1;
        paridad_ = p ^ 1u;
        return y * y + d * d;
    }
    void reiniciar() { *this = EnvolventeHilbert{}; }

private:
    static constexpr std::size_t MITAD = 32;
    using Vector4 = float __attribute__((vector_size(16)));
    struct Mitad {
        std::array<float, 2 * MITAD> anillo{};
        std::size_t pos = 0;  // próxima posición de escritura
    };
    // Los 32 coeficientes pares en orden inverso: coef_[31 − k] = h[2k].
    alignas(16) std::array<float, MITAD> coef_{};
    std::array<Mitad, 2> mitades_{};
    unsigned paridad_ = 0;
};

}  // namespace ridazer::motor
