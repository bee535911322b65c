#pragma once
// Transformada de Fourier real de libavutil (av_tx) con sus búferes alineados:
// `entrada()` recibe n muestras, `transformar()` deja en `espectro()` los
// n/2 + 1 coeficientes complejos (sin normalizar). Se prepara una vez y se
// reutiliza para cada trama.
#include <complex>
#include <cstddef>
#include <memory>

#include "comun/resultado.h"

namespace ridazer::lib::ffmpeg {

class FftReal {
public:
    // n par (potencias de dos son lo más rápido). Falla con el texto de FFmpeg.
    static comun::Resultado<FftReal> crear(std::size_t n);

    FftReal(FftReal&&) noexcept;
    FftReal& operator=(FftReal&&) noexcept;
    ~FftReal();

    std::size_t tamano() const;
    // n muestras; transformar() puede alterarlas.
    float* entrada();
    void transformar();
    // n/2 + 1 coeficientes del último transformar().
    const std::complex<float>* espectro() const;

private:
    struct Estado;
    explicit FftReal(std::unique_ptr<Estado> e);
    std::unique_ptr<Estado> e_;
};

}  // namespace ridazer::lib::ffmpeg
