/*
 * Decodes one audio stream of an open Contenedor into interleaved 32-bit float samples. crear
 * opens a decoder for the chosen stream, makes the demuxer discard every other stream and sets a
 * trim limit when the length is exact. Each siguiente() then reads packets, sends them to the
 * decoder, drains decoded frames through libswresample into a reused buffer and trims them. The
 * output layout and rate are fixed by the first decoded frame, and frames already converted in a
 * step are returned before any end or error is reported.
 */
#include "lib/ffmpeg/lector_audio.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "lib/ffmpeg/api_ffmpeg.h"
#include "lib/ffmpeg/errores_ffmpeg.h"

namespace ridazer::lib::ffmpeg {

namespace {

// Códecs cuyo decodificador entrega bloques enteros: lo que el contenedor
// declara como longitud exacta manda sobre lo decodificado.
bool recorta_a_longitud(CodecAudio c) {
    // The PCM families, Flac, WavPack, Alac and MonkeysAudio fall to the default and are never
    // trimmed; Otro is trimmed like the block codecs.
    switch (c) {
        case CodecAudio::Vorbis:
        case CodecAudio::Opus:
        case CodecAudio::Mp3:
        case CodecAudio::Mp1Mp2:
        case CodecAudio::Aac:
        case CodecAudio::Adpcm:
        case CodecAudio::Otro: return true;
        default: return false;
    }
}

struct LiberarCodec {
    void operator()(AVCodecContext* c) const { ff().avcodec_free_context(&c); }
};
struct LiberarCuadro {
    void operator()(AVFrame* f) const { ff().av_frame_free(&f); }
};
struct LiberarSwr {
    void operator()(SwrContext* s) const { ff().swr_free(&s); }
};

AVChannelLayout disposicion_de(const AVChannelLayout& l) {
    AVChannelLayout r{};
    // An unspecified order or a channel count of zero becomes the default layout for that count,
    // with at least one channel. The returned layout is owned by the caller, who must uninit it.
    if (l.order == AV_CHANNEL_ORDER_UNSPEC || l.nb_channels <= 0)
        ff().av_channel_layout_default(&r, std::max(l.nb_channels, 1));
    else
        ff().av_channel_layout_copy(&r, &l);
    return r;
}

}  // namespace

struct LectorAudio::Estado {
    Contenedor contenedor;
    ParametrosAudio parametros;
    std::unique_ptr<AVCodecContext, LiberarCodec> codec;
    std::unique_ptr<AVFrame, LiberarCuadro> cuadro{ff().av_frame_alloc()};
    std::unique_ptr<SwrContext, LiberarSwr> swr;
    Paquete paquete;

    // Formato de entrada con el que se configuró swr.
    AVChannelLayout entrada_disp{};
    int entrada_formato = -1;
    int entrada_tasa = 0;
    // Salida fija desde el primer cuadro.
    AVChannelLayout salida_disp{};
    int salida_tasa = 0;
    // Starts as an estimate set in crear; the first converted frame overwrites it with the real
    // output channel count.
    std::uint32_t canales_salida = 2;
    bool mezclar_a_estereo = true;

    // Grows and never shrinks; cuadros counts the frames written into it during the current step
    // only.
    std::vector<float> salida;  // búfer de conversión, se conserva
    std::size_t cuadros = 0;
    std::uint64_t entregados = 0;
    std::uint64_t limite = 0;  // 0: sin recorte

    bool vaciando = false;  // ya se envió el vaciado al decodificador
    bool terminado = false;
    std::string error;

    explicit Estado(Contenedor c) : contenedor(std::move(c)) {}
    ~Estado() {
        ff().av_channel_layout_uninit(&entrada_disp);
        ff().av_channel_layout_uninit(&salida_disp);
    }

    // Configura swr para el formato del cuadro si cambió. false si no se pudo.
    bool preparar_conversion(const AVFrame& f) {
        // disp is owned here. It is released when nothing changed or on failure; otherwise it is
        // handed over to entrada_disp.
        AVChannelLayout disp = disposicion_de(f.ch_layout);
        // While swr is still null, the first frame never counts as unchanged. Later, any change of
        // sample format, rate or layout mid-stream rebuilds the converter.
        bool igual = swr && entrada_formato == f.format && entrada_tasa == f.sample_rate &&
                     ff().av_channel_layout_compare(&disp, &entrada_disp) == 0;
        if (igual) {
            ff().av_channel_layout_uninit(&disp);
            return true;
        }
        // salida_tasa is zero only before the first frame, so later frames are resampled or
        // remixed to the first frame's rate and layout. For example, a 5.1 first frame with mixing
        // on gives a stereo output and canales_salida 2.
        if (salida_tasa == 0) {
            // Primer cuadro: fija la salida.
            salida_tasa = f.sample_rate;
            if (disp.nb_channels <= 2 || !mezclar_a_estereo) {
                ff().av_channel_layout_copy(&salida_disp, &disp);
            } else {
                AVChannelLayout estereo = AV_CHANNEL_LAYOUT_STEREO;
                ff().av_channel_layout_copy(&salida_disp, &estereo);
            }
            canales_salida = static_cast<std::uint32_t>(salida_disp.nb_channels);
        }
        SwrContext* s = nullptr;
        int r = ff().swr_alloc_set_opts2(&s, &salida_disp, AV_SAMPLE_FMT_FLT, salida_tasa, &disp,
                                    static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
        if (r >= 0 && s) {
            // La mezcla a estéreo no debe saturar.
            ff().av_opt_set_double(s, "rematrix_maxval", 1.0, 0);
            r = ff().swr_init(s);
        }
        if (r < 0 || !s) {
            ff().swr_free(&s);
            ff().av_channel_layout_uninit(&disp);
            // If r is non-negative but no context came back, the ENOMEM text is reported instead.
            error = "no se pudo preparar la conversión a flotante: " + texto_error_ffmpeg(r < 0 ? r : AVERROR(ENOMEM));
            return false;
        }
        swr.reset(s);
        ff().av_channel_layout_uninit(&entrada_disp);
        // The old entrada_disp was released just above, so this struct copy takes over disp
        // without leaking it.
        entrada_disp = disp;
        entrada_formato = f.format;
        entrada_tasa = f.sample_rate;
        return true;
    }

    // Convierte el cuadro decodificado y lo añade a la salida. false si falló.
    bool convertir(const AVFrame& f) {
        if (f.nb_samples <= 0) return true;
        if (!preparar_conversion(f)) return false;
        // The output estimate covers the new input plus what the resampler still buffers. If it
        // fails, the input count is used instead.
        int capacidad = ff().swr_get_out_samples(swr.get(), f.nb_samples);
        if (capacidad < 0) capacidad = f.nb_samples;
        std::size_t necesario = (cuadros + static_cast<std::size_t>(capacidad)) * canales_salida;
        // Growing to at least double keeps reallocations rare when several frames arrive in one
        // step.
        if (salida.size() < necesario) salida.resize(std::max(necesario, salida.size() * 2));
        // Writes after the frames that earlier AVFrames of this same step already left, as one
        // interleaved plane.
        auto* destino = reinterpret_cast<uint8_t*>(salida.data() + cuadros * canales_salida);
        int n = ff().swr_convert(swr.get(), &destino, capacidad, const_cast<const uint8_t**>(f.extended_data),
                            f.nb_samples);
        if (n < 0) {
            error = "fallo al convertir a flotante: " + texto_error_ffmpeg(n);
            return false;
        }
        cuadros += static_cast<std::size_t>(n);
        return true;
    }

    // Recibe todos los cuadros que el decodificador tenga listos.
    // Devuelve Audio si siguió bien (haya o no cuadros), PaqueteDanado, Error o Fin (vaciado completo).
    PasoLectura recibir() {
        for (;;) {
            int r = ff().avcodec_receive_frame(codec.get(), cuadro.get());
            if (r == AVERROR(EAGAIN)) return PasoLectura::Audio;
            // EOF only comes after the null flush packet has been sent and every held frame has
            // been drained.
            if (r == AVERROR_EOF) return PasoLectura::Fin;
            if (r < 0) {
                if (es_error_de_datos(r)) return PasoLectura::PaqueteDanado;
                error = texto_error_ffmpeg(r);
                return PasoLectura::Error;
            }
            bool ok = convertir(*cuadro);
            // Each frame is unreferenced so the same AVFrame can be refilled by the next receive.
            ff().av_frame_unref(cuadro.get());
            if (!ok) return PasoLectura::Error;
        }
    }

    // Aplica el recorte a lo convertido en este paso.
    void recortar() {
        if (limite == 0) return;
        // Example: limite 1000, entregados 900, cuadros 256 gives resto 100, so only 100 frames of
        // this step are kept.
        std::uint64_t resto = entregados >= limite ? 0 : limite - entregados;
        if (cuadros > resto) cuadros = static_cast<std::size_t>(resto);
    }

    PasoLectura paso() {
        // Resetting cuadros at every call is why muestras() holds only the last step's frames.
        cuadros = 0;
        // Once terminado is set, every later call returns Fin here.
        if (terminado) return PasoLectura::Fin;
        for (;;) {
            if (limite != 0 && entregados >= limite) {
                terminado = true;
                return PasoLectura::Fin;
            }
            if (!vaciando) {
                Lectura l = contenedor.leer_paquete(paquete);
                if (l == Lectura::Error) {
                    // Un fallo de lectura termina el flujo, pero lo que el
                    // decodificador retiene todavía se entrega.
                    error = contenedor.ultimo_error();
                }
                // Both the end of the file and a read error send a null packet. That puts the
                // decoder into flush mode, so it emits the frames it still holds.
                if (l != Lectura::Paquete) {
                    vaciando = true;
                    ff().avcodec_send_packet(codec.get(), nullptr);
                } else if (paquete.flujo() != parametros.flujo) {
                    // Packets of other streams never reach the decoder; the loop just reads the
                    // next one.
                    continue;
                } else {
                    int r = ff().avcodec_send_packet(codec.get(), paquete.crudo());
                    // soltar frees the packet data right after sending, so the same Paquete can be
                    // reused for the next read.
                    paquete.soltar();
                    // EAGAIN from sending is not treated as a failure. A damaged packet returns
                    // PaqueteDanado without setting terminado, so the caller may keep calling
                    // siguiente().
                    if (r < 0 && r != AVERROR(EAGAIN)) {
                        if (es_error_de_datos(r)) return PasoLectura::PaqueteDanado;
                        error = texto_error_ffmpeg(r);
                        terminado = true;
                        return PasoLectura::Error;
                    }
                }
            }
            PasoLectura p = recibir();
            recortar();
            if (p == PasoLectura::Error) terminado = true;
            if (p == PasoLectura::Fin) terminado = true;
            // Frames converted in this step are returned first, even when p was Fin or Error.
            // Because terminado is already set, the next call returns Fin from the check at the
            // top, and the text stays in error.
            if (cuadros > 0) {
                entregados += cuadros;
                // El suceso (fin o error) se da en la llamada siguiente.
                return PasoLectura::Audio;
            }
            // When the flush finished after a container read failure, the step reports Error
            // rather than Fin.
            if (p == PasoLectura::Fin) return error.empty() ? PasoLectura::Fin : PasoLectura::Error;
            // PaqueteDanado and Error pass through. Audio with no frames (the decoder wants more
            // input) loops round to read another packet.
            if (p != PasoLectura::Audio) return p;
        }
    }
};

LectorAudio::LectorAudio(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
LectorAudio::LectorAudio(LectorAudio&&) noexcept = default;
LectorAudio& LectorAudio::operator=(LectorAudio&&) noexcept = default;
LectorAudio::~LectorAudio() = default;

comun::Resultado<LectorAudio> LectorAudio::crear(Contenedor contenedor, int flujo, bool mezclar_a_estereo) {
    AVFormatContext* fc = contenedor.crudo();
    // The index is checked against the format context before streams[flujo] is touched.
    if (flujo < 0 || static_cast<unsigned>(flujo) >= fc->nb_streams)
        return comun::Fallo(texto_error_ffmpeg(AVERROR_STREAM_NOT_FOUND));
    AVStream* st = fc->streams[flujo];
    const AVCodec* dec = ff().avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec) return comun::Fallo(texto_error_ffmpeg(AVERROR_DECODER_NOT_FOUND));

    auto e = std::make_unique<Estado>(std::move(contenedor));
    e->parametros = e->contenedor.parametros_audio(flujo);
    e->mezclar_a_estereo = mezclar_a_estereo;
    if (!e->cuadro) return comun::Fallo(texto_error_ffmpeg(AVERROR(ENOMEM)));
    e->codec.reset(ff().avcodec_alloc_context3(dec));
    if (!e->codec) return comun::Fallo(texto_error_ffmpeg(AVERROR(ENOMEM)));
    int r = ff().avcodec_parameters_to_context(e->codec.get(), st->codecpar);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));
    e->codec->pkt_timebase = st->time_base;
    e->codec->thread_count = 1;
    r = ff().avcodec_open2(e->codec.get(), dec, nullptr);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));

    // Sólo se descartan flujos ajenos en el demultiplexor: menos trabajo.
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (static_cast<int>(i) != flujo) fc->streams[i]->discard = AVDISCARD_ALL;

    const ParametrosAudio& p = e->parametros;
    // Example: an MP3 whose container declares exactly 441000 frames gets limite 441000. A FLAC
    // stream, or an inexact estimate, leaves limite at 0 and nothing is trimmed.
    if (p.cuadros && p.cuadros_exactos && recorta_a_longitud(p.codec)) e->limite = *p.cuadros;
    // Until the first frame arrives, the output count is predicted from the parameters: a
    // 6-channel stream reports 2 with mixing and 6 without.
    if (p.canales) e->canales_salida = mezclar_a_estereo ? std::min<std::uint32_t>(*p.canales, 2) : *p.canales;
    return LectorAudio(std::move(e));
}

PasoLectura LectorAudio::siguiente() { return e_->paso(); }
const float* LectorAudio::muestras() const { return e_->salida.data(); }
std::size_t LectorAudio::cuadros() const { return e_->cuadros; }
std::uint32_t LectorAudio::canales_salida() const { return e_->canales_salida; }
const ParametrosAudio& LectorAudio::parametros() const { return e_->parametros; }
std::uint64_t LectorAudio::cuadros_entregados() const { return e_->entregados; }
std::uint64_t LectorAudio::limite_cuadros() const { return e_->limite; }
const std::string& LectorAudio::ultimo_error() const { return e_->error; }
Contenedor& LectorAudio::contenedor() { return e_->contenedor; }

}  // namespace ridazer::lib::ffmpeg
