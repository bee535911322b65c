#pragma once
// Lo que el motor habla con el trabajador de precarga ("estomago-precarga-worker"):
// peticiones de carga (motor → trabajador) y pistas ya en RAM (trabajador → motor).
// El motor crea los dos buzones al arrancar su hilo y llama al `LanzadorPrecarga`
// que le dieron en el arranque (que arranca el trabajador con el gestor de
// biblioteca y el índice de pista activa). El motor sólo conoce `PistaEnRam`
// por este nombre: el tipo completo vive en motor/precarga_ram.h.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "mensajes/comando_motor.h"
#include "motor/motor_audio_realtime/anillo_objetos.h"
#include "motor/motor_audio_realtime/pista_motor.h"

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
    // Una vez construida, ninguna alternativa reserva ni libera memoria al moverse.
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
    // La carga del deck A que contesta (0: un salto, que no es una carga pedida).
    std::uint64_t secuencia = 0;
    // Lo que el motor copia al instalarla, ya preparado por el trabajador
    // (textos y asas compartidas): el motor sólo mueve punteros.
    DatosPistaMotor datos;
};

// Lo que el hilo del motor suelta (una pista, sus datos, el búfer de una
// locución, la carga de un mensaje): viaja de vuelta al trabajador de
// precarga, que lo destruye fuera del tiempo real.
struct Desecho {
    std::shared_ptr<PistaEnRam> pista;
    DatosPistaMotor datos;
    std::vector<float> muestras;
    std::optional<mensajes::ComandoMotor> comando;
};

// Del motor al trabajador: las peticiones de carga y lo que el motor suelta.
// Los dos anillos están preasignados: el motor envía sin esperar, sin
// cerrojos y sin reservar memoria. Un solo emisor (el motor) y un solo
// receptor (el trabajador).
class CanalPeticionesPrecarga {
public:
    static constexpr std::size_t PETICIONES = 256;
    static constexpr std::size_t DESECHOS = 512;

    // Motor. false si el canal está cerrado o lleno (la petición se pierde).
    bool enviar(PeticionPrecarga peticion) {
        if (cerrado_.load(std::memory_order_acquire) || !peticiones_.empujar(peticion)) return false;
        despertador_.avisar();
        return true;
    }
    // Motor. false si está lleno: el desecho se queda en `d`. Si entra, el
    // trabajador despierta para destruirlo.
    bool desechar(Desecho& d) {
        if (!desechos_.empujar(d)) return false;
        despertador_.avisar();
        return true;
    }

    // Trabajador.
    std::optional<PeticionPrecarga> intentar_recibir() { return peticiones_.sacar(); }
    std::optional<PeticionPrecarga> recibir_durante(std::chrono::microseconds plazo) {
        if (auto p = intentar_recibir()) return p;
        despertador_.esperar(plazo);
        return intentar_recibir();
    }
    // Destruye lo que el motor soltó; devuelve cuántos desechos había.
    std::size_t vaciar_desechos() {
        std::size_t n = 0;
        while (auto d = desechos_.sacar()) ++n;
        return n;
    }
    std::size_t desechos_pendientes() const { return desechos_.pendientes(); }

    void cerrar() {
        cerrado_.store(true, std::memory_order_release);
        despertador_.avisar();
    }
    bool cerrado() const { return cerrado_.load(std::memory_order_acquire); }

private:
    AnilloObjetos<PeticionPrecarga, PETICIONES> peticiones_;
    AnilloObjetos<Desecho, DESECHOS> desechos_;
    mensajes::Despertador despertador_;
    std::atomic<bool> cerrado_{false};
};

using CanalPistasPrecargadas = mensajes::BuzonMotor<PistaPrecargada>;

// Arranca el trabajador de precarga con el receptor de peticiones y el emisor
// de respuestas. Lo llama el hilo del motor una vez, al arrancar. El trabajador
// termina cuando el buzón de peticiones se cierra (el motor lo cierra al salir).
using LanzadorPrecarga = std::function<void(std::shared_ptr<CanalPeticionesPrecarga> peticiones,
                                            std::shared_ptr<CanalPistasPrecargadas> respuestas)>;

}  // namespace ridazer::motor
