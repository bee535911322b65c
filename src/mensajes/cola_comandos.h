#pragma once
// ColaComandos: la cola FIFO sin límite y sin cerrojos que lleva cada
// ComandoCola al hilo de la interfaz. Muchos productores, un consumidor (el
// ejecutor). Se comparte con std::shared_ptr.
//
// Orden: lo que empuja un mismo productor sale en el orden en que lo empujó, y
// los empujes de hilos distintos salen en el orden en que se completaron (una
// sola cola enlazada cuyo punto de orden es un intercambio atómico del último
// nodo). Empujar es libre de esperas: una reserva de nodo y un intercambio;
// nunca espera al consumidor ni falla salvo por falta de memoria.
//
// Sacar nunca espera. Si un productor quedó detenido entre su intercambio y el
// enlace de su nodo (dos instrucciones), sacar informa de cola vacía hasta que
// lo complete; nada se pierde y el orden se mantiene.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "mensajes/comando_cola.h"

namespace ridazer::mensajes {

class ColaComandos {
public:
    ColaComandos();
    ~ColaComandos();
    ColaComandos(const ColaComandos&) = delete;
    ColaComandos& operator=(const ColaComandos&) = delete;

    // Cualquier hilo, en cualquier momento (también el consumidor).
    void empujar(ComandoCola comando);
    // Sólo el consumidor. Nada si la cola está vacía.
    std::optional<ComandoCola> sacar();
    // Sólo el consumidor: ¿no hay nada listo para sacar?
    bool vacia() const;
    // Sólo el consumidor: órdenes empujadas y aún no sacadas (cuenta también
    // los empujes en curso en otros hilos). Acota cuánto saca una pasada.
    std::uint64_t pendientes() const;

private:
    struct Nodo;
    alignas(64) std::atomic<Nodo*> ultimo_;  // lo intercambian los productores
    alignas(64) std::atomic<std::uint64_t> empujadas_{0};  // la cuentan los productores antes de enlazar
    alignas(64) Nodo* primero_;              // nodo ya consumido (o centinela); del consumidor
    std::uint64_t sacadas_ = 0;              // del consumidor
};

std::shared_ptr<ColaComandos> crear_cola_comandos();

// Añade el comando al final. No espera nunca.
void empujar_comando(ColaComandos& cola, ComandoCola comando);
// Saca el comando de la cabeza, o nada si está vacía. Sólo el ejecutor.
std::optional<ComandoCola> sacar_comando(ColaComandos& cola);

}  // namespace ridazer::mensajes
