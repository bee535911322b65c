#pragma once
// Anillo preasignado de objetos entre un productor y un consumidor, sin
// cerrojos ni reservas: empujar mueve el objeto a una ranura ya construida y
// sacar lo mueve fuera. El hilo del motor lo usa para lo que envía a otro
// hilo (peticiones de carga, lo que suelta) sin reservar ni liberar memoria.
// Las ranuras vacías no guardan nada: empujar construye en ellas moviendo, sin
// liberar memoria, y sacar deja la ranura vacía.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace ridazer::motor {

template <class T, std::size_t N>
class AnilloObjetos {
    static_assert((N & (N - 1)) == 0, "N potencia de dos");

public:
    // Productor. false (y el objeto se queda en `x`) si está lleno.
    bool empujar(T& x) {
        const std::uint64_t w = escritura_.load(std::memory_order_relaxed);
        if (w - lectura_.load(std::memory_order_acquire) >= N) return false;
        ranuras_[w & (N - 1)] = std::move(x);
        escritura_.store(w + 1, std::memory_order_release);
        return true;
    }
    // Consumidor.
    std::optional<T> sacar() {
        const std::uint64_t r = lectura_.load(std::memory_order_relaxed);
        if (escritura_.load(std::memory_order_acquire) == r) return std::nullopt;
        std::optional<T>& ranura = ranuras_[r & (N - 1)];
        std::optional<T> x(std::move(ranura));
        ranura.reset();  // lo que queda de un objeto movido no guarda memoria
        lectura_.store(r + 1, std::memory_order_release);
        return x;
    }
    std::size_t pendientes() const {
        return static_cast<std::size_t>(escritura_.load(std::memory_order_acquire) -
                                        lectura_.load(std::memory_order_acquire));
    }

private:
    std::array<std::optional<T>, N> ranuras_{};
    alignas(64) std::atomic<std::uint64_t> escritura_{0};
    alignas(64) std::atomic<std::uint64_t> lectura_{0};
};

}  // namespace ridazer::motor
