/*
 * Decodes the best audio stream of a file end to end through the FFmpeg function table `ff()`,
 * with no resampling or storage, and returns how many samples per channel came out. Each setup
 * step stores its code in `r`. A negative code breaks out of the `do { } while (false)` block, so
 * a single cleanup path frees the frame, packet, codec context and input in every case. Only a
 * negative `r` after cleanup turns into a `Fallo`.
 */
#include "lib/ffmpeg/referencia.h"

#include "lib/ffmpeg/api_ffmpeg.h"
#include "lib/ffmpeg/errores_ffmpeg.h"

namespace ridazer::lib::ffmpeg {

comun::Resultado<std::uint64_t> decodificar_solo_ffmpeg(const std::string& ruta) {
    // The library table must load before any `ff()` call, so a failed load returns at once with
    // nothing to free.
    if (!api_ffmpeg()) return comun::Fallo(error_carga_ffmpeg());
    AVFormatContext* fc = nullptr;
    int r = ff().avformat_open_input(&fc, ruta.c_str(), nullptr, nullptr);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));
    AVCodecContext* cc = nullptr;
    AVPacket* p = ff().av_packet_alloc();
    AVFrame* f = ff().av_frame_alloc();
    std::uint64_t cuadros = 0;
    std::string error;
    do {
        if ((r = ff().avformat_find_stream_info(fc, nullptr)) < 0) break;
        int flujo = ff().av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (flujo < 0) {
            r = flujo;
            break;
        }
        const AVCodec* dec = ff().avcodec_find_decoder(fc->streams[flujo]->codecpar->codec_id);
        cc = ff().avcodec_alloc_context3(dec);
        if (!dec || !cc) {
            r = AVERROR_DECODER_NOT_FOUND;
            break;
        }
        ff().avcodec_parameters_to_context(cc, fc->streams[flujo]->codecpar);
        cc->thread_count = 1;
        if ((r = ff().avcodec_open2(cc, dec, nullptr)) < 0) break;
        // From here on `r` stays 0, so read or decode trouble inside the loop ends it without
        // turning the result into a failure.
        r = 0;
        bool fin = false;
        while (!fin) {
            // Any read failure counts as end of input: a null packet puts the decoder into
            // draining so its buffered frames still come out below.
            if (ff().av_read_frame(fc, p) < 0) {
                fin = true;
                ff().avcodec_send_packet(cc, nullptr);
            } else if (p->stream_index == flujo) {
                ff().avcodec_send_packet(cc, p);
            }
            ff().av_packet_unref(p);
            // After each packet, every frame ready so far is taken. `nb_samples` counts samples
            // per channel, so three 1024-sample frames give 3072 whatever the channel count.
            while (ff().avcodec_receive_frame(cc, f) >= 0) {
                cuadros += static_cast<std::uint64_t>(f->nb_samples);
                ff().av_frame_unref(f);
            }
        }
    } while (false);
    // These calls take pointer-to-pointer, so objects left null by an early break pass through
    // here too.
    ff().av_frame_free(&f);
    ff().av_packet_free(&p);
    ff().avcodec_free_context(&cc);
    ff().avformat_close_input(&fc);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));
    return cuadros;
}

}  // namespace ridazer::lib::ffmpeg
