#pragma once
// Lo que el motor habla con el trabajador de precarga ("estomago-precarga-worker"):
// peticiones de carga (motor → trabajador) y pistas ya en RAM (trabajador → motor).
// El motor crea los dos buzones al arrancar su hilo y llama al `LanzadorPrecarga`
// que le dieron en el arranque (que arranca el trabajador con el gestor de
// biblioteca y el índice de pista activa). El motor sólo conoce `PistaEnRam`
// por este nombre: el tipo completo vive en motor/precarga_ram.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>

#include "mensajes/comando_motor.h"

namespace ridazer::motor {

class PistaEnRam;

struct PeticionPrecarga {
    // `secuencia` numera las cargas del deck A que pide el motor: la respuesta
    // de fallo la devuelve para que el motor sepa si era la última que pidió.
    struct CargarDeckA {
        std::uint64_t indice = 0;
        std::int64_t pista_id = 0;
        std::filesystem::path ruta;
        std::uint64_t secuencia = 0;
    };
    struct CargarDeckB { std::uint64_t indice = 0; std::int64_t pista_id = 0; std::filesystem::path ruta; };
    struct CargarCuePfl { std::int64_t pista_id = 0; std::filesystem::path ruta; };
    struct SaltarPista { std::int64_t delta = 0; };  // +1 siguiente, −1 anterior
    std::variant<CargarDeckA, CargarDeckB, CargarCuePfl, SaltarPista> v;
};

// Destinos de una pista precargada.
inline constexpr std::uint8_t DESTINO_DECK_A = 0;
inline constexpr std::uint8_t DESTINO_DECK_B = 1;
inline constexpr std::uint8_t DESTINO_CUE = 2;

struct PistaPrecargada {
    std::shared_ptr<PistaEnRam> pista;
    std::uint64_t indice = 0;
    std::int64_t pista_id = 0;
    std::uint8_t destino = DESTINO_DECK_A;  // otro valor: respuesta acompañante, se suelta sin leer
    // Aviso de una carga del deck A que falló (sin pista): el motor devuelve
    // el id publicado y el índice de pista activa a la pista que sigue sonando
    // si `secuencia` es la de la última carga del deck A que pidió.
    bool fallida = false;
    std::uint64_t secuencia = 0;
};

using CanalPeticionesPrecarga = mensajes::BuzonMotor<PeticionPrecarga>;
using CanalPistasPrecargadas = mensajes::BuzonMotor<PistaPrecargada>;

// Arranca el trabajador de precarga con el receptor de peticiones y el emisor
// de respuestas. Lo llama el hilo del motor una vez, al arrancar. El trabajador
// termina cuando el buzón de peticiones se cierra (el motor lo cierra al salir).
using LanzadorPrecarga = std::function<void(std::shared_ptr<CanalPeticionesPrecarga> peticiones,
                                            std::shared_ptr<CanalPistasPrecargadas> respuestas)>;

}  // namespace ridazer::motor
