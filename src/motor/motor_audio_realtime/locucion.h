#pragma once
// Locuciones sobre la música con ducking: la música baja a 0,1 (−20 dB) en
// 0,4 s por un cuarto de seno, se mantiene, y vuelve en 0,8 s. La locución
// misma no se atenúa. Todo en el hilo del motor, cuadro a cuadro.
#include <cstdint>
#include <vector>

namespace ridazer::motor {

class Ducking {
public:
    enum class Estado : std::uint8_t { Ninguno = 0, Bajando = 1, Abajo = 2, Subiendo = 3 };

    // Rampa de bajada de 0,4 s (al menos un cuadro) a la tasa dada.
    void bajar(std::uint32_t tasa);
    // Rampa de subida de 0,8 s; siempre sube desde 0,1.
    void subir(std::uint32_t tasa);
    // Avanza un cuadro y devuelve la ganancia de la música para él.
    float avanzar();
    // Sin nada que suene, una rampa en curso no la oye nadie: llega ya a su
    // final (arriba, 1, o abajo, 0,1). La siguiente música empieza a ese nivel.
    void terminar_rampa();
    float ganancia() const { return ganancia_; }
    Estado estado() const { return estado_; }

private:
    Estado estado_ = Estado::Ninguno;
    std::uint64_t i_ = 0, n_ = 1;
    float ganancia_ = 1.0f;
};

class Locucion {
public:
    // Sustituye lo que suene por estas muestras (estéreo intercalado) desde el
    // principio y devuelve el búfer anterior (quien llama decide dónde se libera).
    std::vector<float> cargar(std::vector<float> muestras);
    // Corta la locución (longitud 0, posición 0).
    void detener();
    bool cargada() const { return cargada_; }
    // Lee el siguiente par. Devuelve false cuando no hay locución o se acaba de
    // agotar; en ese último caso `agotada` se pone a true (una sola vez) y la
    // locución queda vacía.
    bool siguiente(float& l, float& r, bool& agotada);
    std::size_t posicion() const { return pos_; }

private:
    std::vector<float> muestras_;
    std::size_t pos_ = 0;
    bool cargada_ = false;
};

}  // namespace ridazer::motor
