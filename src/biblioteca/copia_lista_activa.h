#pragma once
// Lo que una carga necesita de cada pista de la lista activa (id, ruta y
// frecuencia), publicado fuera del cerrojo del gestor: el hilo de la interfaz
// lo lee mientras un reescaneo o una importación tienen el gestor tomado, y
// una pista de una hoja CUE (cuya ruta no es un archivo) conserva su frecuencia.
//
// Quien reconstruye la lista publica una copia nueva entera; quien lee se queda
// con la que había (un puntero compartido), nunca con una a medias. El cerrojo
// propio sólo cubre el cambio de puntero.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "biblioteca/gestor_biblioteca_pistas.h"

namespace ridazer::biblioteca {

struct PistaCargable {
    std::int64_t id = 0;
    std::string ruta;               // los bytes guardados (una pista de CUE: "archivo#cue_NN")
    std::uint32_t sample_rate = 0;  // 0 si no se conoce
};

class CopiaListaActiva {
public:
    using Lista = std::vector<PistaCargable>;
    void publicar(const std::vector<PistaBiblioteca>& lista);
    // La última publicada; una lista vacía si aún no hubo ninguna.
    std::shared_ptr<const Lista> leer() const;

private:
    mutable std::mutex m_;
    std::shared_ptr<const Lista> lista_ = std::make_shared<const Lista>();
};

}  // namespace ridazer::biblioteca
