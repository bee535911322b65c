#pragma once
// Canales entre hilos: sin límite o acotados, con muchos emisores y muchos
// receptores (cada mensaje lo toma uno), recepción bloqueante o no.
// Se comparten con std::shared_ptr. `cerrar()` despierta a quien espera;
// tras cerrarlo, recibir vacía lo pendiente y luego devuelve nada.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace ridazer::comun {

template <class T>
class Canal {
public:
    // capacidad 0: sin límite.
    explicit Canal(std::size_t capacidad = 0) : capacidad_(capacidad) {}

    // Envía; en un canal acotado y lleno espera hueco. false si está cerrado.
    bool enviar(T valor) {
        std::unique_lock<std::mutex> g(m_);
        if (capacidad_ > 0)
            hueco_.wait(g, [&] { return cerrado_ || cola_.size() < capacidad_; });
        if (cerrado_) return false;
        cola_.push_back(std::move(valor));
        g.unlock();
        hay_.notify_one();
        return true;
    }

    // Envía sin esperar: false si está lleno o cerrado.
    bool intentar_enviar(T valor) {
        std::unique_lock<std::mutex> g(m_);
        if (cerrado_ || (capacidad_ > 0 && cola_.size() >= capacidad_)) return false;
        cola_.push_back(std::move(valor));
        g.unlock();
        hay_.notify_one();
        return true;
    }

    // Espera un mensaje; nada si el canal está cerrado y vacío.
    std::optional<T> recibir() {
        std::unique_lock<std::mutex> g(m_);
        hay_.wait(g, [&] { return cerrado_ || !cola_.empty(); });
        return sacar(g);
    }

    // No espera: nada si no hay mensaje.
    std::optional<T> intentar_recibir() {
        std::unique_lock<std::mutex> g(m_);
        return sacar(g);
    }

    // Espera como mucho `plazo`.
    template <class Rep, class Per>
    std::optional<T> recibir_durante(std::chrono::duration<Rep, Per> plazo) {
        std::unique_lock<std::mutex> g(m_);
        hay_.wait_for(g, plazo, [&] { return cerrado_ || !cola_.empty(); });
        return sacar(g);
    }

    void cerrar() {
        {
            std::lock_guard<std::mutex> g(m_);
            cerrado_ = true;
        }
        hay_.notify_all();
        hueco_.notify_all();
    }

    bool cerrado() const {
        std::lock_guard<std::mutex> g(m_);
        return cerrado_;
    }

    std::size_t pendientes() const {
        std::lock_guard<std::mutex> g(m_);
        return cola_.size();
    }

    std::size_t capacidad() const { return capacidad_; }

private:
    std::optional<T> sacar(std::unique_lock<std::mutex>& g) {
        if (cola_.empty()) return std::nullopt;
        std::optional<T> v(std::move(cola_.front()));
        cola_.pop_front();
        g.unlock();
        if (capacidad_ > 0) hueco_.notify_one();
        return v;
    }

    const std::size_t capacidad_;
    mutable std::mutex m_;
    std::condition_variable hay_;
    std::condition_variable hueco_;
    std::deque<T> cola_;
    bool cerrado_ = false;
};

}  // namespace ridazer::comun
