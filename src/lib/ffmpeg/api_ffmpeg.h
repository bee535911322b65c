#pragma once
// Las funciones de FFmpeg que este envoltorio llama, tomadas de sus
// bibliotecas la primera vez que hacen falta (dlopen), no al arrancar: el
// programa no enlaza libavformat ni libavcodec, y un arranque que no abre
// ningún archivo de audio no carga ni ellas ni las decenas de bibliotecas que
// arrastran. Sólo para los .cpp de esta carpeta (incluye cabeceras de FFmpeg).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace ridazer::lib::ffmpeg {

// (biblioteca, función) de cada función usada.
#define RIDAZER_FUNCIONES_FFMPEG(X)            \
    X(avutil, av_channel_layout_compare)       \
    X(avutil, av_channel_layout_copy)          \
    X(avutil, av_channel_layout_default)       \
    X(avutil, av_channel_layout_uninit)        \
    X(avutil, av_dict_get)                     \
    X(avutil, av_frame_alloc)                  \
    X(avutil, av_frame_free)                   \
    X(avutil, av_frame_unref)                  \
    X(avutil, av_free)                         \
    X(avutil, av_freep)                        \
    X(avutil, av_log_set_level)                \
    X(avutil, av_malloc)                       \
    X(avutil, av_mallocz)                      \
    X(avutil, av_md5_alloc)                    \
    X(avutil, av_md5_final)                    \
    X(avutil, av_md5_init)                     \
    X(avutil, av_md5_update)                   \
    X(avutil, av_opt_set_double)               \
    X(avutil, av_rescale_q)                    \
    X(avutil, av_strerror)                     \
    X(avutil, av_tx_init)                      \
    X(avutil, av_tx_uninit)                    \
    X(avcodec, av_packet_alloc)                \
    X(avcodec, av_packet_free)                 \
    X(avcodec, av_packet_unref)                \
    X(avcodec, avcodec_alloc_context3)         \
    X(avcodec, avcodec_find_decoder)           \
    X(avcodec, avcodec_free_context)           \
    X(avcodec, avcodec_get_name)               \
    X(avcodec, avcodec_open2)                  \
    X(avcodec, avcodec_parameters_to_context)  \
    X(avcodec, avcodec_receive_frame)          \
    X(avcodec, avcodec_send_packet)            \
    X(avformat, av_find_best_stream)           \
    X(avformat, av_read_frame)                 \
    X(avformat, avformat_alloc_context)        \
    X(avformat, avformat_close_input)          \
    X(avformat, avformat_find_stream_info)     \
    X(avformat, avformat_open_input)           \
    X(avformat, avio_alloc_context)            \
    X(avformat, avio_context_free)             \
    X(swresample, swr_alloc_set_opts2)         \
    X(swresample, swr_convert)                 \
    X(swresample, swr_free)                    \
    X(swresample, swr_get_out_samples)         \
    X(swresample, swr_init)

struct ApiFfmpeg {
#define RIDAZER_CAMPO_FFMPEG(biblioteca, funcion) decltype(&::funcion) funcion = nullptr;
    RIDAZER_FUNCIONES_FFMPEG(RIDAZER_CAMPO_FFMPEG)
#undef RIDAZER_CAMPO_FFMPEG
};

// Las bibliotecas abiertas y sus funciones (una sola vez por proceso, nunca
// se cierran; los avisos de FFmpeg quedan callados); nada si alguna falta, y
// entonces `error_carga_ffmpeg()` dice por qué.
const ApiFfmpeg* api_ffmpeg();
std::string error_carga_ffmpeg();

// Para el código que sólo corre con algo de FFmpeg ya creado (un contenedor,
// un paquete, un decodificador): la carga ya se hizo y salió bien.
inline const ApiFfmpeg& ff() { return *api_ffmpeg(); }

}  // namespace ridazer::lib::ffmpeg
