#include "biblioteca/copia_lista_activa.h"

#include <utility>

namespace ridazer::biblioteca {

void CopiaListaActiva::publicar(const std::vector<PistaBiblioteca>& lista) {
    auto copia = std::make_shared<Lista>();
    copia->reserve(lista.size());
    for (const auto& p : lista) copia->push_back({p.id, p.ruta_archivo, p.sample_rate});
    std::shared_ptr<const Lista> anterior;
    {
        std::lock_guard<std::mutex> g(m_);
        anterior = std::exchange(lista_, std::move(copia));
    }
    // La anterior se suelta fuera del cerrojo (o la suelta el último lector).
}

std::shared_ptr<const CopiaListaActiva::Lista> CopiaListaActiva::leer() const {
    std::lock_guard<std::mutex> g(m_);
    return lista_;
}

}  // namespace ridazer::biblioteca
