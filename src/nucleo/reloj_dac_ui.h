#pragma once
// La conmutación del reloj del dispositivo fuera del hilo de la interfaz:
// reconstruir los streams (vaciar el viejo, abrir el nuevo por nombre) puede
// tardar cientos de milisegundos, y corre en el hilo "ridazer-reloj-dac". Su
// respuesta (¿corre ya a la frecuencia pedida?) vuelve por un buzón que el
// ejecutor vacía en cada pasada, sin esperar.
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace ridazer::nucleo {

class TrabajadorRelojDac {
public:
    // La conmutación: true si la salida corre a la frecuencia pedida al acabar.
    using Conmutacion = std::function<bool()>;

    TrabajadorRelojDac();
    // Termina la conmutación en curso y une el hilo: lo que la conmutación
    // toca (la salida) sigue vivo hasta que acaba.
    ~TrabajadorRelojDac();
    TrabajadorRelojDac(const TrabajadorRelojDac&) = delete;
    TrabajadorRelojDac& operator=(const TrabajadorRelojDac&) = delete;

    // Encola la conmutación sin esperar; lanza el hilo la primera vez. false
    // si el hilo no se pudo lanzar (la conmutación no correrá).
    bool pedir(Conmutacion conmutacion);
    // La respuesta de una conmutación terminada, sin esperar.
    std::optional<bool> recoger();

private:
    struct Compartido;
    std::shared_ptr<Compartido> compartido_;
    std::thread hilo_;
};

}  // namespace ridazer::nucleo
