/*
 * Wraps libavutil's real-input transform. crear validates the size, initialises an av_tx context
 * and allocates aligned input and output buffers, and the object then keeps them for every later
 * transform. The caller fills entrada(), calls transformar() and reads espectro(); the output is
 * only meaningful after a transformar().
 */
#include "lib/ffmpeg/fft_real.h"

#include <climits>

#include "lib/ffmpeg/api_ffmpeg.h"
#include "lib/ffmpeg/errores_ffmpeg.h"

namespace ridazer::lib::ffmpeg {

namespace {
// Buffers obtained with av_mallocz must go back through av_free, so unique_ptr gets this deleter
// rather than delete.
struct LiberarAv {
    void operator()(void* p) const { ff().av_free(p); }
};
}  // namespace

struct FftReal::Estado {
    AVTXContext* contexto = nullptr;
    av_tx_fn funcion = nullptr;
    std::size_t n = 0;
    std::unique_ptr<float, LiberarAv> entrada;
    std::unique_ptr<std::complex<float>, LiberarAv> salida;
    ~Estado() { ff().av_tx_uninit(&contexto); }
};

FftReal::FftReal(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
FftReal::FftReal(FftReal&&) noexcept = default;
FftReal& FftReal::operator=(FftReal&&) noexcept = default;
FftReal::~FftReal() = default;

comun::Resultado<FftReal> FftReal::crear(std::size_t n) {
    // av_tx takes the length as an int, hence the INT_MAX bound. Odd sizes and sizes below 2 are
    // refused with the EINVAL text before the library is even loaded.
    if (n < 2 || n % 2 != 0 || n > static_cast<std::size_t>(INT_MAX))
        return comun::Fallo(texto_error_ffmpeg(AVERROR(EINVAL)));
    if (!api_ffmpeg()) return comun::Fallo(error_carga_ffmpeg());
    auto e = std::make_unique<Estado>();
    e->n = n;
    // A scale of 1 applies no normalisation to the coefficients.
    const float escala = 1.0f;
    int r = ff().av_tx_init(&e->contexto, &e->funcion, AV_TX_FLOAT_RDFT, 0, static_cast<int>(n), &escala, 0);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));
    // av_malloc alinea para las instrucciones vectoriales que av_tx use.
    e->entrada.reset(static_cast<float*>(ff().av_mallocz(n * sizeof(float))));
    // A real transform of n samples yields n/2 + 1 complex bins, e.g. 513 for n = 1024.
    e->salida.reset(static_cast<std::complex<float>*>(ff().av_mallocz((n / 2 + 1) * sizeof(std::complex<float>))));
    if (!e->entrada || !e->salida) return comun::Fallo(texto_error_ffmpeg(AVERROR(ENOMEM)));
    return FftReal(std::move(e));
}

std::size_t FftReal::tamano() const { return e_->n; }
float* FftReal::entrada() { return e_->entrada.get(); }
void FftReal::transformar() {
    // The last argument is the input stride in bytes: consecutive floats, one per sample.
    e_->funcion(e_->contexto, e_->salida.get(), e_->entrada.get(), sizeof(float));
}
const std::complex<float>* FftReal::espectro() const { return e_->salida.get(); }

}  // namespace ridazer::lib::ffmpeg
