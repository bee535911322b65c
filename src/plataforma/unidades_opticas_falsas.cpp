/*
 * Fake optical drives answer the UnidadesOpticas queries from the fixed list given at
 * construction. Each query finds its drive by letter with a linear scan. An unknown letter gets no
 * TOC, SinInformacion, or NoSePudoAbrir. Only the read counter and the eject log change after
 * construction, so only they take the mutex.
 */
#include "plataforma/unidades_opticas_falsas.h"

#include <thread>
#include <utility>

namespace ridazer::plataforma {

UnidadesOpticasFalsas::UnidadesOpticasFalsas(std::vector<UnidadFalsa> unidades) : unidades_(std::move(unidades)) {}

// Returns a pointer into unidades_. That vector is never modified after construction, so the
// pointer stays valid for the object's life.
const UnidadFalsa* UnidadesOpticasFalsas::buscar(char letra) const {
    for (const UnidadFalsa& u : unidades_)
        if (u.letra == letra) return &u;
    return nullptr;
}

std::vector<char> UnidadesOpticasFalsas::unidades() {
    std::vector<char> r;
    for (const UnidadFalsa& u : unidades_) r.push_back(u.letra);
    return r;
}

std::optional<BufferToc> UnidadesOpticasFalsas::leer_toc(char letra) {
    const UnidadFalsa* u = buscar(letra);
    if (u == nullptr) return std::nullopt;
    {
        std::lock_guard<std::mutex> g(m_);
        ++lecturas_;
    }
    // The delay is slept outside the lock, so slow reads can overlap and the counters stay
    // readable meanwhile.
    if (u->demora.count() > 0) std::this_thread::sleep_for(u->demora);
    return u->toc;
}

EstadoUnidad UnidadesOpticasFalsas::estado(char letra) {
    const UnidadFalsa* u = buscar(letra);
    if (u == nullptr) return EstadoUnidad::SinInformacion;
    return u->toc ? EstadoUnidad::DiscoListo : EstadoUnidad::SinDisco;
}

std::optional<FalloExpulsion> UnidadesOpticasFalsas::expulsar(char letra) {
    const UnidadFalsa* u = buscar(letra);
    {
        // The letter is logged before it is checked, so letters with no drive also appear in
        // expulsiones.
        std::lock_guard<std::mutex> g(m_);
        expulsiones_.push_back(letra);
    }
    if (u == nullptr) return FalloExpulsion::NoSePudoAbrir;
    if (!u->acepta_expulsion) return FalloExpulsion::ComandoRechazado;
    return std::nullopt;
}

std::vector<char> UnidadesOpticasFalsas::expulsiones() const {
    std::lock_guard<std::mutex> g(m_);
    return expulsiones_;
}

std::size_t UnidadesOpticasFalsas::lecturas() const {
    std::lock_guard<std::mutex> g(m_);
    return lecturas_;
}

}  // namespace ridazer::plataforma
