#include "lib/ffmpeg/referencia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "lib/ffmpeg/errores_ffmpeg.h"

namespace ridazer::lib::ffmpeg {

comun::Resultado<std::uint64_t> decodificar_solo_ffmpeg(const std::string& ruta) {
    AVFormatContext* fc = nullptr;
    int r = avformat_open_input(&fc, ruta.c_str(), nullptr, nullptr);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));
    AVCodecContext* cc = nullptr;
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    std::uint64_t cuadros = 0;
    std::string error;
    do {
        if ((r = avformat_find_stream_info(fc, nullptr)) < 0) break;
        int flujo = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (flujo < 0) {
            r = flujo;
            break;
        }
        const AVCodec* dec = avcodec_find_decoder(fc->streams[flujo]->codecpar->codec_id);
        cc = avcodec_alloc_context3(dec);
        if (!dec || !cc) {
            r = AVERROR_DECODER_NOT_FOUND;
            break;
        }
        avcodec_parameters_to_context(cc, fc->streams[flujo]->codecpar);
        cc->thread_count = 1;
        if ((r = avcodec_open2(cc, dec, nullptr)) < 0) break;
        r = 0;
        bool fin = false;
        while (!fin) {
            if (av_read_frame(fc, p) < 0) {
                fin = true;
                avcodec_send_packet(cc, nullptr);
            } else if (p->stream_index == flujo) {
                avcodec_send_packet(cc, p);
            }
            av_packet_unref(p);
            while (avcodec_receive_frame(cc, f) >= 0) {
                cuadros += static_cast<std::uint64_t>(f->nb_samples);
                av_frame_unref(f);
            }
        }
    } while (false);
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&cc);
    avformat_close_input(&fc);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));
    return cuadros;
}

}  // namespace ridazer::lib::ffmpeg
