/*
 * Runs queued jobs one at a time on a single thread that starts with the first accepted job; every
 * shared field is guarded by m_. pedir appends to cola_ and wakes bucle through hay_. bucle takes
 * one job, runs it with the lock released, and signals vacio_ when the queue drains, which is what
 * esperar_vacio waits on. cerrar sets cerrado_, empties the queue and joins the thread, and from
 * then on pedir refuses work.
 */
#include "comun/trabajador_serie.h"

#include <exception>
#include <utility>

#include "comun/consola.h"
#include "comun/hilos.h"

namespace ridazer::comun {

TrabajadorSerie::TrabajadorSerie(std::string nombre_hilo, std::string etiqueta, std::size_t tope_en_espera)
    : nombre_(std::move(nombre_hilo)), etiqueta_(std::move(etiqueta)), tope_en_espera_(tope_en_espera) {}

TrabajadorSerie::~TrabajadorSerie() { cerrar(); }

bool TrabajadorSerie::pedir(Trabajo trabajo) {
    // Declared before the lock, so a displaced job's captures are destroyed only after g has been
    // released.
    Trabajo desplazado;  // se destruye fuera del cerrojo
    std::unique_lock<std::mutex> g(m_);
    if (cerrado_) return false;
    // The thread starts under the lock. If starting it throws, the job is dropped and false is
    // returned.
    if (!hilo_.joinable()) {
        try {
            hilo_ = lanzar_hilo(nombre_, [this] { bucle(); });
        } catch (const std::exception&) {
            return false;
        }
    }
    cola_.push_back(std::move(trabajo));
    // The running job has already left cola_. With a cap of 2 and a third job waiting, the oldest
    // waiting job is discarded and the running one carries on.
    if (tope_en_espera_ > 0 && cola_.size() > tope_en_espera_) {
        desplazado = std::move(cola_.front());
        cola_.pop_front();
    }
    g.unlock();
    hay_.notify_one();
    return true;
}

void TrabajadorSerie::bucle() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        hay_.wait(g, [&] { return cerrado_ || !cola_.empty(); });
        if (cerrado_) break;
        Trabajo t = std::move(cola_.front());
        cola_.pop_front();
        // en_curso_ lets esperar_vacio tell an empty queue apart from a finished job. It is
        // cleared only after the lock is taken again.
        en_curso_ = true;
        g.unlock();
        try {
            t();
        } catch (const std::exception& e) {
            aviso("⚠️", etiqueta_, std::string("Falló un trabajo de \"") + nombre_ + "\": " + e.what());
        } catch (...) {
            aviso("⚠️", etiqueta_, "Falló un trabajo de \"" + nombre_ + "\"");
        }
        // El trabajo se destruye fuera del cerrojo: sus capturas pueden ser pesadas.
        t = nullptr;
        g.lock();
        en_curso_ = false;
        // Failed jobs count too, because their exceptions are caught above.
        ++terminados_;
        if (cola_.empty()) vacio_.notify_all();
    }
    en_curso_ = false;
    vacio_.notify_all();
}

void TrabajadorSerie::esperar_vacio() {
    std::unique_lock<std::mutex> g(m_);
    vacio_.wait(g, [&] { return (cola_.empty() || cerrado_) && !en_curso_; });
}

void TrabajadorSerie::cerrar() {
    std::deque<Trabajo> descartados;
    {
        std::lock_guard<std::mutex> g(m_);
        cerrado_ = true;
        descartados.swap(cola_);
    }
    hay_.notify_all();
    if (hilo_.joinable()) {
        // When cerrar runs inside a job, the thread would be joining itself and would deadlock, so
        // it is detached instead.
        if (hilo_.get_id() == std::this_thread::get_id()) hilo_.detach();
        else hilo_.join();
    }
}

std::uint64_t TrabajadorSerie::terminados() const {
    std::lock_guard<std::mutex> g(m_);
    return terminados_;
}

}  // namespace ridazer::comun
