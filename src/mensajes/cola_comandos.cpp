#include "mensajes/cola_comandos.h"

namespace ridazer::mensajes {

struct ColaComandos::Nodo {
    std::atomic<Nodo*> siguiente{nullptr};
    std::optional<ComandoCola> comando;
};

ColaComandos::ColaComandos() {
    auto* centinela = new Nodo;
    ultimo_.store(centinela, std::memory_order_relaxed);
    primero_ = centinela;
}

ColaComandos::~ColaComandos() {
    // Nadie más la usa ya: se liberan el centinela y lo que quede pendiente.
    Nodo* n = primero_;
    while (n != nullptr) {
        Nodo* sig = n->siguiente.load(std::memory_order_relaxed);
        delete n;
        n = sig;
    }
}

void ColaComandos::empujar(ComandoCola comando) {
    auto* nodo = new Nodo;
    nodo->comando.emplace(std::move(comando));
    // Se cuenta antes de publicar: el consumidor nunca saca más de lo contado.
    empujadas_.fetch_add(1, std::memory_order_relaxed);
    // El intercambio fija el lugar del comando en la cola; el enlace lo publica.
    Nodo* anterior = ultimo_.exchange(nodo, std::memory_order_acq_rel);
    anterior->siguiente.store(nodo, std::memory_order_release);
}

std::optional<ComandoCola> ColaComandos::sacar() {
    Nodo* viejo = primero_;
    Nodo* sig = viejo->siguiente.load(std::memory_order_acquire);
    if (sig == nullptr) return std::nullopt;
    std::optional<ComandoCola> fuera(std::move(sig->comando));
    sig->comando.reset();
    // `sig` pasa a ser el centinela; el anterior ya no lo toca ningún productor
    // (su enlace fue lo último que escribió quien lo siguió).
    primero_ = sig;
    ++sacadas_;
    delete viejo;
    return fuera;
}

bool ColaComandos::vacia() const {
    return primero_->siguiente.load(std::memory_order_acquire) == nullptr;
}

std::uint64_t ColaComandos::pendientes() const {
    return empujadas_.load(std::memory_order_acquire) - sacadas_;
}

std::shared_ptr<ColaComandos> crear_cola_comandos() { return std::make_shared<ColaComandos>(); }

void empujar_comando(ColaComandos& cola, ComandoCola comando) { cola.empujar(std::move(comando)); }

std::optional<ComandoCola> sacar_comando(ColaComandos& cola) { return cola.sacar(); }

}  // namespace ridazer::mensajes
