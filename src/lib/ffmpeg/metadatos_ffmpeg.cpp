/*
 * Reads tags, audio properties and the cover image through Contenedor, but only once libavformat
 * has recognised the file by its content. leer_metadatos_ffmpeg takes the container tags, picks
 * the default audio stream, fills in missing parameters by reading the start of the streams, maps
 * the codec id to a family and appends the stream's tags. leer_imagen_adjunta_ffmpeg returns the
 * first attached picture that has bytes.
 */
#include "lib/ffmpeg/metadatos_ffmpeg.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "comun/texto_ascii.h"
#include "lib/ffmpeg/contenedor.h"

namespace ridazer::lib::ffmpeg {

namespace {

// Only the listed little- and big-endian PCM ids and four codecs get their own family. Any other
// PCM variant, such as 8-bit or µ-law, ends up as Otro.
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

// Keys are lowercased in ASCII and appended after whatever destino already holds, which is how
// container tags come before stream tags.
void volcar(const std::vector<Etiqueta>& origen, std::vector<EtiquetaFfmpeg>& destino) {
    for (const auto& e : origen) {
        destino.push_back({comun::minusculas_ascii(e.clave), e.valor});
    }
}

std::optional<Contenedor> abrir_reconocido(const std::filesystem::path& ruta) {
    auto c = Contenedor::abrir(ruta.native());
    if (!c) return std::nullopt;
    // Un sondeo que solo acierta por la extensión no cuenta como reconocido.
    if (c->crudo()->probe_score <= AVPROBE_SCORE_RETRY) return std::nullopt;
    return std::move(c).valor();
}

}  // namespace

std::optional<MetadatosFfmpeg> leer_metadatos_ffmpeg(const std::filesystem::path& ruta) {
    auto c = abrir_reconocido(ruta);
    if (!c) return std::nullopt;
    MetadatosFfmpeg m;
    volcar(c->etiquetas(), m.etiquetas);
    auto flujo = c->flujo_audio_predeterminado();
    if (!flujo) return m;
    ParametrosAudio p = c->parametros_audio(*flujo);
    // Algunas cabeceras (CAF sin tabla de paquetes, Matroska sin duración de
    // pista) no dan la duración o la frecuencia: se completan leyendo el
    // comienzo de los flujos.
    if (!p.cuadros || !p.frecuencia) {
        (void)c->leer_info_flujos();
        p = c->parametros_audio(*flujo);
    }
    m.tiene_pista_audio = true;
    m.codec = familia(c->crudo()->streams[*flujo]->codecpar->codec_id);
    m.sample_rate = p.frecuencia;
    m.bits_por_muestra = p.bits_por_muestra;
    m.canales = p.canales;
    // Duration is frames over rate, e.g. 441000 frames at 44100 Hz give 10 s. A missing or zero
    // rate leaves it empty.
    if (p.cuadros && p.frecuencia && *p.frecuencia > 0)
        m.duracion_segundos = static_cast<double>(*p.cuadros) / *p.frecuencia;
    volcar(c->etiquetas_flujo(*flujo), m.etiquetas);
    return m;
}

std::optional<std::vector<uint8_t>> leer_imagen_adjunta_ffmpeg(const std::filesystem::path& ruta) {
    auto c = abrir_reconocido(ruta);
    if (!c) return std::nullopt;
    for (auto& imagen : c->imagenes_adjuntas())
        if (!imagen.bytes.empty()) return std::move(imagen.bytes);
    return std::nullopt;
}

}  // namespace ridazer::lib::ffmpeg
