/*
 * Counts how many HTTP workers each peer holds, all under the one mutex `m_`. `entrar` either
 * takes a slot for a new connection or parks it in `cola_`. `salir` gives back the slot of a
 * finished connection and hands over the oldest parked connection that now fits, dropping parked
 * ones past `espera_maxima` on the way. Each connection that `entrar` or `salir` hands back holds
 * a slot, so the caller must call `salir` once with its peer when it is done.
 */
#include "remoto/cupos_pares.h"

namespace ridazer::remoto {

// Must be called with `m_` held. With the default limits of 4 and 12, a fifth connection from one
// peer is refused, and so is any non-priority connection once 12 are active in total. The local
// window always fits.
bool CuposPares::cabe(std::uint32_t par) const {
    if (par == PAR_PRIORITARIO) return true;
    if (sin_prioridad_ >= limites_.sin_prioridad) return false;
    auto it = por_par_.find(par);
    return it == por_par_.end() || it->second < limites_.por_par;
}

void CuposPares::tomar(std::uint32_t par) {
    // The priority peer is never counted, so its connections never use up the shared limit.
    if (par == PAR_PRIORITARIO) return;
    ++por_par_[par];
    ++sin_prioridad_;
}

std::optional<plataforma::SocketTcp> CuposPares::entrar(plataforma::SocketTcp conexion) {
    // The peer is read before the lock is taken, which keeps socket calls out of the critical
    // section.
    const std::uint32_t par = conexion.par_ipv4();
    std::lock_guard<std::mutex> g(m_);
    if (cabe(par)) {
        tomar(par);
        return conexion;
    }
    if (cola_.size() < limites_.aparcadas)
        cola_.push_back({std::move(conexion), par, std::chrono::steady_clock::now()});
    return std::nullopt;  // sin sitio, la conexión se cierra al salir de aquí
}

// Entries that drop to zero are erased so that the map only holds active peers. The guard on
// `sin_prioridad_` keeps the unsigned counter from wrapping if `salir` is called more often than
// slots were taken.
std::optional<plataforma::SocketTcp> CuposPares::salir(std::uint32_t par) {
    std::optional<plataforma::SocketTcp> siguiente;
    std::deque<Aparcada> vencidas;  // se cierran fuera del candado
    {
        std::lock_guard<std::mutex> g(m_);
        if (par != PAR_PRIORITARIO) {
            if (auto it = por_par_.find(par); it != por_par_.end() && --it->second == 0) por_par_.erase(it);
            if (sin_prioridad_ > 0) --sin_prioridad_;
        }
        const auto ahora = std::chrono::steady_clock::now();
        // One pass does two jobs. It removes every expired entry, and it takes only the first
        // entry in arrival order that fits. A later entry from another peer can be taken ahead of
        // earlier ones whose peer is still full.
        for (auto it = cola_.begin(); it != cola_.end();) {
            if (ahora - it->llegada > limites_.espera_maxima) {
                vencidas.push_back(std::move(*it));
                it = cola_.erase(it);
                continue;
            }
            if (!siguiente && cabe(it->par)) {
                tomar(it->par);
                siguiente = std::move(it->conexion);
                it = cola_.erase(it);
                continue;
            }
            ++it;
        }
    }
    // `vencidas` is destroyed here, after the lock is released, so expired connections are closed
    // outside the mutex.
    return siguiente;
}

std::size_t CuposPares::aparcadas() const {
    std::lock_guard<std::mutex> g(m_);
    return cola_.size();
}

unsigned CuposPares::ocupados(std::uint32_t par) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = por_par_.find(par);
    return it == por_par_.end() ? 0 : it->second;
}

}  // namespace ridazer::remoto
