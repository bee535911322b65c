#pragma once
// La unidad óptica fuera del hilo de la interfaz: las órdenes de CD (expulsar,
// leer el estado) corren en orden en el hilo "ridazer-lector-cd", y el estado
// leído vuelve por un buzón que el latido del ejecutor vacía. Una unidad lenta
// (un disco que gira, una bandeja que se atasca) nunca detiene una pasada.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ridazer::nucleo {

class TrabajadorLectorCd {
public:
    // Un trabajo para la unidad: lo que deja para la página (el JSON del estado), o nada.
    using Trabajo = std::function<std::optional<std::string>()>;

    TrabajadorLectorCd();
    // Cierra la cola de trabajos: el hilo termina los pendientes y acaba.
    ~TrabajadorLectorCd();
    TrabajadorLectorCd(const TrabajadorLectorCd&) = delete;
    TrabajadorLectorCd& operator=(const TrabajadorLectorCd&) = delete;

    // Encola el trabajo sin esperar; lanza el hilo la primera vez. Si el hilo
    // no se puede lanzar, el trabajo se pierde.
    void pedir(Trabajo trabajo);
    // Un resultado que el hilo dejó en el buzón, sin esperar.
    std::optional<std::string> recoger();

private:
    struct Compartido;
    std::shared_ptr<Compartido> compartido_;
    bool lanzado_ = false;
};

}  // namespace ridazer::nucleo
