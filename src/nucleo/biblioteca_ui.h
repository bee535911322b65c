#pragma once
// Lo que el hilo de la interfaz lee de la biblioteca: sólo con un intento de
// cerrojo sobre el gestor. Con el gestor ocupado (o sin biblioteca) la
// respuesta es "nada" en seguida: el hilo de la interfaz nunca espera.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ridazer::nucleo {

// Una pista de la lista activa, lo que necesita una carga.
struct PistaResuelta {
    std::string ruta;
    std::int64_t id = 0;
    std::uint64_t indice = 0;
    std::uint32_t sample_rate = 0;  // 0 si no se conoce
};

class BibliotecaUi {
public:
    virtual ~BibliotecaUi() = default;
    // Con id > 0, la primera pista con ese id (su posición pasa a ser el
    // índice); si no (o si `solo_id` es falso y el id no está), la del índice
    // cuando cabe en la lista.
    virtual std::optional<PistaResuelta> intentar_resolver(std::optional<std::int64_t> id, std::uint64_t indice,
                                                           bool solo_id) = 0;
    // La frecuencia de muestreo que la biblioteca guarda para un archivo
    // (0 o nada si no la conoce).
    virtual std::optional<std::uint32_t> intentar_frecuencia_de_ruta(std::string_view ruta) = 0;
};

}  // namespace ridazer::nucleo
