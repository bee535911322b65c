#pragma once
// Unidades ópticas de mentira para las pruebas y los bancos: cada una con su
// letra, su disco (una TOC ya armada, o ninguno), lo que tarda en leerlo y si
// acepta la expulsión. Guarda las expulsiones pedidas. Segura entre hilos.
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "plataforma/unidades_opticas.h"

namespace ridazer::plataforma {

struct UnidadFalsa {
    char letra = 'D';
    std::optional<BufferToc> toc;  // nada: sin disco legible
    std::chrono::milliseconds demora{0};  // lo que tarda cada lectura de la TOC
    bool acepta_expulsion = true;
};

class UnidadesOpticasFalsas final : public UnidadesOpticas {
public:
    explicit UnidadesOpticasFalsas(std::vector<UnidadFalsa> unidades = {});

    std::vector<char> unidades() override;
    std::optional<BufferToc> leer_toc(char letra) override;
    EstadoUnidad estado(char letra) override;
    std::optional<FalloExpulsion> expulsar(char letra) override;

    // Letras cuya expulsión se pidió, en orden (también las rechazadas).
    std::vector<char> expulsiones() const;
    // Lecturas de TOC hechas.
    std::size_t lecturas() const;

private:
    const UnidadFalsa* buscar(char letra) const;

    std::vector<UnidadFalsa> unidades_;
    mutable std::mutex m_;
    std::vector<char> expulsiones_;
    std::size_t lecturas_ = 0;
};

}  // namespace ridazer::plataforma
