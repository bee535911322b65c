#pragma once
// Reparto de los trabajadores HTTP entre los pares: un mismo equipo de la red
// ocupa como mucho unos pocos trabajadores a la vez, y los pares que no son la
// ventana propia (127.0.0.1) juntos dejan siempre trabajadores libres para ella.
//
// Una conexión que llega cuando su par ya está en su cupo no retiene a un
// trabajador: queda aparcada, y la toma el primer trabajador que suelta un cupo
// en el que quepa, por orden de llegada. Una aparcada que espera más de su
// plazo se cierra sin respuesta.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "plataforma/sockets.h"

namespace ridazer::remoto {

// La ventana propia: la página de la vista web se carga de 127.0.0.1.
inline constexpr std::uint32_t PAR_PRIORITARIO = 0x7F000001;

struct LimitesPares {
    unsigned por_par = 4;          // trabajadores a la vez de un mismo par
    unsigned sin_prioridad = 12;   // de todos los pares salvo la ventana, juntos
    std::size_t aparcadas = 256;   // conexiones en espera de cupo
    std::chrono::milliseconds espera_maxima{8000};
};

class CuposPares {
public:
    explicit CuposPares(LimitesPares limites = {}) : limites_(limites) {}

    // Una conexión recién recibida: vuelve si puede atenderse ya (con su cupo
    // tomado); si no, queda aparcada (o cerrada, sin sitio) y vuelve nada.
    std::optional<plataforma::SocketTcp> entrar(plataforma::SocketTcp conexion);
    // Suelta el cupo de `par` y devuelve la siguiente aparcada que ahora cabe
    // (con su cupo tomado), si hay.
    std::optional<plataforma::SocketTcp> salir(std::uint32_t par);

    std::size_t aparcadas() const;
    unsigned ocupados(std::uint32_t par) const;

private:
    struct Aparcada {
        plataforma::SocketTcp conexion;
        std::uint32_t par;
        std::chrono::steady_clock::time_point llegada;
    };
    bool cabe(std::uint32_t par) const;
    void tomar(std::uint32_t par);

    const LimitesPares limites_;
    mutable std::mutex m_;
    std::unordered_map<std::uint32_t, unsigned> por_par_;
    unsigned sin_prioridad_ = 0;
    std::deque<Aparcada> cola_;
};

}  // namespace ridazer::remoto
