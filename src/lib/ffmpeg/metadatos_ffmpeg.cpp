#include "lib/ffmpeg/metadatos_ffmpeg.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>

namespace ridazer::lib::ffmpeg {

namespace {

struct CerrarFormato {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using Formato = std::unique_ptr<AVFormatContext, CerrarFormato>;

// El sondeo de libavformat ya tiene en cuenta la extensión del nombre.
Formato abrir(const std::filesystem::path& ruta) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, ruta.c_str(), nullptr, nullptr) < 0) return nullptr;
    Formato f(ctx);
    // Un sondeo que solo acierta por la extensión (archivo vacío o basura) no
    // cuenta como reconocido.
    if (f->probe_score <= AVPROBE_SCORE_RETRY) return nullptr;
    return f;
}

FamiliaCodec familia(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F64LE:
            return FamiliaCodec::PcmLe;
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64BE:
            return FamiliaCodec::PcmBe;
        case AV_CODEC_ID_AAC:
            return FamiliaCodec::Aac;
        case AV_CODEC_ID_FLAC:
            return FamiliaCodec::Flac;
        case AV_CODEC_ID_WAVPACK:
            return FamiliaCodec::WavPack;
        case AV_CODEC_ID_ALAC:
            return FamiliaCodec::Alac;
        default:
            return FamiliaCodec::Otro;
    }
}

void volcar(const AVDictionary* dic, std::vector<EtiquetaFfmpeg>& destino) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dic, "", e, AV_DICT_IGNORE_SUFFIX))) {
        std::string clave = e->key;
        for (char& c : clave)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        destino.push_back({std::move(clave), e->value});
    }
}

}  // namespace

std::optional<MetadatosFfmpeg> leer_metadatos_ffmpeg(const std::filesystem::path& ruta) {
    Formato ctx = abrir(ruta);
    if (!ctx) return std::nullopt;

    MetadatosFfmpeg m;
    volcar(ctx->metadata, m.etiquetas);
    int indice = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (indice < 0) return m;
    {
        // Algunas cabeceras (CAF sin tabla de paquetes, Matroska sin duración
        // de pista) no dan la duración: se completa con el análisis de flujos.
        const AVStream* f = ctx->streams[indice];
        bool sin_duracion = (f->duration == AV_NOPTS_VALUE || f->duration <= 0) &&
                            (ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0);
        if (sin_duracion || f->codecpar->sample_rate <= 0) avformat_find_stream_info(ctx.get(), nullptr);
    }
    AVStream* flujo = ctx->streams[indice];
    const AVCodecParameters* par = flujo->codecpar;
    m.tiene_pista_audio = true;
    m.codec = familia(par->codec_id);
    if (par->sample_rate > 0) m.sample_rate = static_cast<uint32_t>(par->sample_rate);
    if (par->bits_per_raw_sample > 0)
        m.bits_por_muestra = static_cast<uint32_t>(par->bits_per_raw_sample);
    else if (par->bits_per_coded_sample > 0 && m.codec != FamiliaCodec::Otro && m.codec != FamiliaCodec::Aac)
        m.bits_por_muestra = static_cast<uint32_t>(par->bits_per_coded_sample);
    if (par->ch_layout.nb_channels > 0) m.canales = static_cast<uint32_t>(par->ch_layout.nb_channels);
    if (flujo->duration != AV_NOPTS_VALUE && flujo->duration > 0 && flujo->time_base.den > 0)
        m.duracion_segundos = static_cast<double>(flujo->duration) * av_q2d(flujo->time_base);
    else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        m.duracion_segundos = static_cast<double>(ctx->duration) / AV_TIME_BASE;
    volcar(flujo->metadata, m.etiquetas);
    return m;
}

std::optional<std::vector<uint8_t>> leer_imagen_adjunta_ffmpeg(const std::filesystem::path& ruta) {
    Formato ctx = abrir(ruta);
    if (!ctx) return std::nullopt;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* flujo = ctx->streams[i];
        if ((flujo->disposition & AV_DISPOSITION_ATTACHED_PIC) && flujo->attached_pic.size > 0) {
            const uint8_t* datos = flujo->attached_pic.data;
            return std::vector<uint8_t>(datos, datos + flujo->attached_pic.size);
        }
    }
    return std::nullopt;
}

}  // namespace ridazer::lib::ffmpeg
