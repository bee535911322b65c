#pragma once
// Las cuatro operaciones de muestras de DIGICOM como un trabajo por tramos:
// el hilo que lee la pista (el del motor) lo avanza un presupuesto acotado
// de muestras por bloque, sin cerrojos ni reservas, de modo que una pista
// larga nunca para el render. El trabajo toca sólo las muestras decodificadas
// al empezar (un fundido cae en los dos últimos segundos decodificados hasta
// entonces); lo que el decodificador añada después queda como llega.
#include <cstdint>
#include <string_view>

namespace ridazer::motor {

class MuestrasEnRam;
class PistaEnRam;

class TrabajoDigicom {
public:
    enum class Operacion : std::uint8_t { Ninguna, Fundido, InvertirFase, Normalizar, QuitarDc };

    TrabajoDigicom() = default;
    static TrabajoDigicom fundido(MuestrasEnRam& m, std::uint32_t tasa, float entrada_s, float salida_s);
    static TrabajoDigicom inversion(MuestrasEnRam& m, bool izquierdo, bool derecho);
    static TrabajoDigicom normalizacion(MuestrasEnRam& m);
    static TrabajoDigicom quitar_dc(MuestrasEnRam& m);
    // Por nombre, como las pide el motor: "fade" (1,5 s y 2,0 s), "dc_offset",
    // "normalizar", "invertir_fase" (sólo el canal derecho); otro nombre da un
    // trabajo ya terminado.
    static TrabajoDigicom por_nombre(PistaEnRam& pista, std::string_view operacion);
    static Operacion operacion_de(std::string_view nombre);
    static TrabajoDigicom de_operacion(PistaEnRam& pista, Operacion op);

    bool terminado() const { return op_ == Operacion::Ninguna; }
    // Avanza como mucho `presupuesto` muestras; true si con eso terminó.
    bool avanzar(std::uint64_t presupuesto);
    void completar();
    // Deja el trabajo sin hacer lo que falta (la pista se soltó).
    void cancelar() { op_ = Operacion::Ninguna; }

private:
    // Cada fase recorre [pos_, fin_) con su función de tramo.
    void empezar_fase(int fase);

    MuestrasEnRam* m_ = nullptr;
    Operacion op_ = Operacion::Ninguna;
    int fase_ = 0;
    std::uint64_t n_ = 0;  // muestras decodificadas al empezar
    std::uint64_t pos_ = 0, fin_ = 0;
    // Fundido: cuadros de entrada y de salida y cuadros totales.
    std::uint64_t a_ = 0, b_ = 0, cuadros_ = 0;
    bool izquierdo_ = false, derecho_ = false;
    float pico_ = 0.0f, escala_ = 1.0f;
    double suma_i_ = 0.0, suma_d_ = 0.0;
    float media_i_ = 0.0f, media_d_ = 0.0f;
};

}  // namespace ridazer::motor
