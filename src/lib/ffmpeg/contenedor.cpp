/*
 * Opens audio containers with FFmpeg, either from a file descriptor or from a copy of bytes in
 * memory, and exposes their streams, codec family, tags, attached pictures, chapters and packets.
 * Contenedor::Estado owns the descriptor or the bytes, the custom AVIO context and the format
 * context, and tears them down in dependency order. The open path is abrir, then desde_descriptor
 * or desde_memoria, then abrir_sobre_io, which hands FFmpeg read and seek callbacks. Paquete wraps
 * one reusable AVPacket that leer_paquete empties and refills. md5_hex hashes a buffer with
 * FFmpeg's MD5.
 */
#include "lib/ffmpeg/contenedor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "comun/texto_ascii.h"
#include "lib/ffmpeg/api_ffmpeg.h"
#include "lib/ffmpeg/errores_ffmpeg.h"

namespace ridazer::lib::ffmpeg {

namespace {

// This buffer is 65,536 bytes, allocated with av_malloc and handed to the AVIO context.
constexpr int BUFER_LECTURA = 64 * 1024;

// A read of zero bytes becomes end of file, an interrupted read is retried, and other errno values
// become negative AVERROR codes.
int leer_fd(void* opaco, uint8_t* buf, int tam) {
    int fd = *static_cast<int*>(opaco);
    for (;;) {
        ssize_t n = ::read(fd, buf, static_cast<size_t>(tam));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno == EINTR) continue;
        return AVERROR(errno);
    }
}

// AVSEEK_SIZE asks for the total size without moving, which fstat answers. The FORCE bit is
// stripped so that lseek only sees SEEK_SET, SEEK_CUR or SEEK_END.
int64_t buscar_fd(void* opaco, int64_t pos, int desde) {
    int fd = *static_cast<int*>(opaco);
    if (desde & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return AVERROR(errno);
        return static_cast<int64_t>(st.st_size);
    }
    off_t r = ::lseek(fd, static_cast<off_t>(pos), desde & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

// Fuente en memoria: los bytes y la posición de lectura.
struct Memoria {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// With 100 bytes, pos 90 and tam 64, this copies 10 bytes and pos becomes 100. The next call then
// returns end of file.
int leer_memoria(void* opaco, uint8_t* buf, int tam) {
    auto* m = static_cast<Memoria*>(opaco);
    if (m->pos >= m->bytes.size()) return AVERROR_EOF;
    const std::size_t n = std::min(static_cast<std::size_t>(tam), m->bytes.size() - m->pos);
    std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return static_cast<int>(n);
}

int64_t buscar_memoria(void* opaco, int64_t pos, int desde) {
    auto* m = static_cast<Memoria*>(opaco);
    const auto tam = static_cast<int64_t>(m->bytes.size());
    if (desde & AVSEEK_SIZE) return tam;
    int64_t base = 0;
    switch (desde & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(m->pos); break;
        case SEEK_END: base = tam; break;
        default: return AVERROR(EINVAL);
    }
    const int64_t destino = base + pos;
    // Seeking exactly to the end is allowed. With 100 bytes, SEEK_END -10 gives 90, while SEEK_CUR
    // +20 from 90 gives 110 and is rejected.
    if (destino < 0 || destino > tam) return AVERROR(EINVAL);
    m->pos = static_cast<std::size_t>(destino);
    return destino;
}

CodecAudio familia(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE: return CodecAudio::PcmEntero16;
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE: return CodecAudio::PcmEntero24;
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE: return CodecAudio::PcmEntero32;
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE: return CodecAudio::PcmFlotante32;
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_F64BE: return CodecAudio::PcmFlotante64;
        case AV_CODEC_ID_FLAC: return CodecAudio::Flac;
        case AV_CODEC_ID_WAVPACK: return CodecAudio::WavPack;
        case AV_CODEC_ID_ALAC: return CodecAudio::Alac;
        case AV_CODEC_ID_APE: return CodecAudio::MonkeysAudio;
        case AV_CODEC_ID_VORBIS: return CodecAudio::Vorbis;
        case AV_CODEC_ID_OPUS: return CodecAudio::Opus;
        case AV_CODEC_ID_MP3: return CodecAudio::Mp3;
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_MP2: return CodecAudio::Mp1Mp2;
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AAC_LATM: return CodecAudio::Aac;
        default: break;
    }
    // These ranges rely on the order of FFmpeg's codec IDs. Any other ID from PCM_S16LE up to just
    // before ADPCM_IMA_QT is PcmOtro, and IDs from there up to just before AMR_NB are Adpcm.
    if (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT) return CodecAudio::PcmOtro;
    if (id >= AV_CODEC_ID_ADPCM_IMA_QT && id < AV_CODEC_ID_AMR_NB) return CodecAudio::Adpcm;
    return CodecAudio::Otro;
}

bool es_pcm(CodecAudio c) {
    switch (c) {
        case CodecAudio::PcmEntero16:
        case CodecAudio::PcmEntero24:
        case CodecAudio::PcmEntero32:
        case CodecAudio::PcmFlotante32:
        case CodecAudio::PcmFlotante64:
        // PcmOtro also counts as PCM, so its coded bit depth is used in parametros_audio.
        case CodecAudio::PcmOtro: return true;
        default: return false;
    }
}

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry. Passing the previous entry walks
// the dictionary in order until it returns null.
std::vector<Etiqueta> volcar(const AVDictionary* dic) {
    std::vector<Etiqueta> r;
    const AVDictionaryEntry* e = nullptr;
    while ((e = ff().av_dict_get(dic, "", e, AV_DICT_IGNORE_SUFFIX))) r.push_back({e->key, e->value});
    return r;
}

}  // namespace

// ---------------------------------------------------------------- Paquete

// Sin las bibliotecas de FFmpeg el paquete queda vacío: no habrá contenedor
// que lo llene.
Paquete::Paquete() {
    // Without FFmpeg, p_ stays null: flujo() gives -1 and soltar does nothing.
    if (!api_ffmpeg()) return;
    p_ = ff().av_packet_alloc();
    if (!p_) throw std::bad_alloc();
}
Paquete::~Paquete() {
    if (p_) ff().av_packet_free(&p_);
}
// The source is left null, so its destructor frees nothing.
Paquete::Paquete(Paquete&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
Paquete& Paquete::operator=(Paquete&& o) noexcept {
    if (this != &o) {
        // Any packet this object already holds is freed before it takes the other one.
        if (p_) ff().av_packet_free(&p_);
        p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
}
int Paquete::flujo() const { return p_ ? p_->stream_index : -1; }
void Paquete::soltar() {
    if (p_) ff().av_packet_unref(p_);
}

// ---------------------------------------------------------------- Contenedor

struct Contenedor::Estado {
    // fd stays -1 when the container was opened from memory, and memoria stays empty when it was
    // opened from a descriptor.
    int fd = -1;
    Memoria memoria;
    AVIOContext* io = nullptr;
    AVFormatContext* fc = nullptr;

    // The format context is closed first because it reads through io. Next the buffer is freed
    // through io->buffer, which FFmpeg may have replaced, then io itself. The descriptor is closed
    // last, once the read callbacks are gone.
    ~Estado() {
        if (fc) ff().avformat_close_input(&fc);
        if (io) {
            ff().av_freep(&io->buffer);
            ff().avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }
};

Contenedor::Contenedor(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
// Moves only move the unique_ptr. The heap Estado stays put, so the &fd or &memoria pointer given
// to FFmpeg as opaque stays valid.
Contenedor::Contenedor(Contenedor&&) noexcept = default;
Contenedor& Contenedor::operator=(Contenedor&&) noexcept = default;
Contenedor::~Contenedor() = default;

// "/m/Canción.FLAC" gives "flac". "/m/.oculto" gives nothing because the dot starts the name, and
// "dir.x/archivo" gives nothing because only the part after the last slash is searched.
std::string extension_de(std::string_view ruta) {
    auto barra = ruta.find_last_of('/');
    std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    auto punto = nombre.find_last_of('.');
    if (punto == std::string_view::npos || punto == 0) return {};
    return comun::minusculas_ascii(nombre.substr(punto + 1));
}

comun::Resultado<Contenedor> Contenedor::abrir(const std::string& ruta) {
    // O_CLOEXEC keeps the descriptor out of child processes.
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return comun::Fallo(std::string("no se pudo abrir el archivo: ") + std::strerror(errno));
    // From here on the descriptor belongs to the Estado. If opening fails, that Estado is
    // destroyed and closes it.
    return desde_descriptor(fd, extension_de(ruta));
}

namespace {

// Abre el contenedor sobre una E/S propia (`opaco` con sus funciones de lectura
// y búsqueda) y sondea con `nombre` como única pista.
template <class Estado>
comun::Resultado<std::unique_ptr<Estado>> abrir_sobre_io(std::unique_ptr<Estado> e, void* opaco,
                                                        int (*leer)(void*, uint8_t*, int),
                                                        int64_t (*buscar)(void*, int64_t, int),
                                                        const std::string& nombre) {
    // This is the first FFmpeg call on the open path, so a missing library fails here with its
    // load error.
    if (!api_ffmpeg()) return comun::Fallo(error_carga_ffmpeg());
    auto* buf = static_cast<uint8_t*>(ff().av_malloc(BUFER_LECTURA));
    if (!buf) return comun::Fallo(texto_error_ffmpeg(AVERROR(ENOMEM)));
    // A write flag of 0 and no write callback make the context read-only. If creation fails, no
    // context owns the buffer, so it is freed by hand.
    e->io = ff().avio_alloc_context(buf, BUFER_LECTURA, 0, opaco, leer, nullptr, buscar);
    if (!e->io) {
        ff().av_free(buf);
        return comun::Fallo(texto_error_ffmpeg(AVERROR(ENOMEM)));
    }
    e->fc = ff().avformat_alloc_context();
    // On this return, e is destroyed, and its destructor frees io and the buffer.
    if (!e->fc) return comun::Fallo(texto_error_ffmpeg(AVERROR(ENOMEM)));
    e->fc->pb = e->io;
    // Marking the I/O as custom keeps avformat_close_input from freeing pb. That is why ~Estado
    // frees io itself.
    e->fc->flags |= AVFMT_FLAG_CUSTOM_IO;
    int r = ff().avformat_open_input(&e->fc, nombre.c_str(), nullptr, nullptr);
    if (r < 0) {
        // Setting this to null prevents ~Estado from closing a context FFmpeg already freed.
        e->fc = nullptr;  // avformat_open_input lo libera al fallar
        return comun::Fallo(texto_error_ffmpeg(r));
    }
    return e;
}

}  // namespace

comun::Resultado<Contenedor> Contenedor::desde_descriptor(int descriptor, std::string_view extension) {
    auto e = std::make_unique<Estado>();
    e->fd = descriptor;
    // The opaque pointer is taken before e is moved. It stays valid because the pointed-to object
    // never moves.
    void* opaco = &e->fd;
    // El nombre sólo lleva la extensión: el sondeo la usa como pista.
    const std::string nombre = extension.empty() ? std::string("archivo") : "archivo." + std::string(extension);
    auto abierto = abrir_sobre_io(std::move(e), opaco, leer_fd, buscar_fd, nombre);
    if (!abierto) return comun::Fallo(abierto.error());
    return Contenedor(std::move(abierto).valor());
}

comun::Resultado<Contenedor> Contenedor::desde_memoria(const std::uint8_t* datos, std::size_t bytes) {
    auto e = std::make_unique<Estado>();
    // The bytes are copied, so the caller's buffer need not outlive the container. Zero bytes
    // leave the vector empty, and the first read reports end of file.
    if (bytes > 0) e->memoria.bytes.assign(datos, datos + bytes);
    void* opaco = &e->memoria;
    // With an empty name, probing has no extension to go on and relies on the bytes alone.
    auto abierto = abrir_sobre_io(std::move(e), opaco, leer_memoria, buscar_memoria, "");
    if (!abierto) return comun::Fallo(abierto.error());
    return Contenedor(std::move(abierto).valor());
}

comun::ResultadoVacio Contenedor::leer_info_flujos() {
    // FFmpeg reads ahead from the source to fill in stream parameters that the header left out.
    int r = ff().avformat_find_stream_info(e_->fc, nullptr);
    if (r < 0) return comun::Fallo(texto_error_ffmpeg(r));
    return {};
}

std::string Contenedor::nombre_formato() const {
    return e_->fc->iformat && e_->fc->iformat->name ? e_->fc->iformat->name : "";
}

std::optional<int> Contenedor::flujo_audio_predeterminado() const {
    // If FFmpeg picks no best audio stream, the first stream whose type is audio is used instead.
    int i = ff().av_find_best_stream(e_->fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (i >= 0) return i;
    for (unsigned k = 0; k < e_->fc->nb_streams; ++k)
        if (e_->fc->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(k);
    return std::nullopt;
}

std::optional<double> Contenedor::duracion_segundos() const {
    // A missing or non-positive duration gives nothing. 183,500,000 in AV_TIME_BASE units gives
    // 183.5 seconds.
    if (e_->fc->duration == AV_NOPTS_VALUE || e_->fc->duration <= 0) return std::nullopt;
    return static_cast<double>(e_->fc->duration) / AV_TIME_BASE;
}

ParametrosAudio Contenedor::parametros_audio(int flujo) const {
    ParametrosAudio p;
    // An out-of-range index returns the default parameters without touching them.
    if (flujo < 0 || static_cast<unsigned>(flujo) >= e_->fc->nb_streams) return p;
    const AVStream* st = e_->fc->streams[flujo];
    const AVCodecParameters* par = st->codecpar;
    p.flujo = flujo;
    p.codec = familia(par->codec_id);
    p.nombre_codec = ff().avcodec_get_name(par->codec_id);
    if (par->sample_rate > 0) p.frecuencia = static_cast<std::uint32_t>(par->sample_rate);
    if (par->ch_layout.nb_channels > 0) p.canales = static_cast<std::uint32_t>(par->ch_layout.nb_channels);
    // The raw sample depth is preferred. The coded depth is used only for PCM families.
    if (par->bits_per_raw_sample > 0)
        p.bits_por_muestra = static_cast<std::uint32_t>(par->bits_per_raw_sample);
    else if (es_pcm(p.codec) && par->bits_per_coded_sample > 0)
        p.bits_por_muestra = static_cast<std::uint32_t>(par->bits_per_coded_sample);
    if (p.frecuencia) {
        // Durations are rescaled to one unit per sample frame. At 44,100 Hz, a stream duration of
        // 90,000 with time base 1/1000 gives 3,969,000 frames.
        const AVRational por_cuadro{1, par->sample_rate};
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.num > 0) {
            p.cuadros = static_cast<std::uint64_t>(ff().av_rescale_q(st->duration, st->time_base, por_cuadro));
            // A duration estimated from bitrate is marked inexact. The container fallback below
            // does not set cuadros_exactos.
            p.cuadros_exactos = e_->fc->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
        } else if (e_->fc->duration != AV_NOPTS_VALUE && e_->fc->duration > 0) {
            p.cuadros = static_cast<std::uint64_t>(ff().av_rescale_q(e_->fc->duration, AV_TIME_BASE_Q, por_cuadro));
        }
    }
    return p;
}

std::vector<Etiqueta> Contenedor::etiquetas() const { return volcar(e_->fc->metadata); }

std::vector<Etiqueta> Contenedor::etiquetas_flujo(int flujo) const {
    if (flujo < 0 || static_cast<unsigned>(flujo) >= e_->fc->nb_streams) return {};
    return volcar(e_->fc->streams[flujo]->metadata);
}

std::vector<ImagenAdjunta> Contenedor::imagenes_adjuntas() const {
    std::vector<ImagenAdjunta> r;
    for (unsigned i = 0; i < e_->fc->nb_streams; ++i) {
        const AVStream* st = e_->fc->streams[i];
        // Only streams marked as attached pictures that carry a non-empty packet are taken.
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0) continue;
        ImagenAdjunta img;
        img.flujo = static_cast<int>(i);
        img.nombre_codec = ff().avcodec_get_name(st->codecpar->codec_id);
        // The image bytes are copied, so they outlive the container.
        img.bytes.assign(st->attached_pic.data, st->attached_pic.data + st->attached_pic.size);
        img.etiquetas = volcar(st->metadata);
        r.push_back(std::move(img));
    }
    return r;
}

std::vector<Capitulo> Contenedor::capitulos() const {
    std::vector<Capitulo> r;
    for (unsigned i = 0; i < e_->fc->nb_chapters; ++i) {
        const AVChapter* c = e_->fc->chapters[i];
        Capitulo cap;
        // A chapter with start 30,000 and time base 1/1000 begins at 30.0 seconds.
        cap.inicio_segundos = static_cast<double>(c->start) * av_q2d(c->time_base);
        cap.fin_segundos = static_cast<double>(c->end) * av_q2d(c->time_base);
        cap.etiquetas = volcar(c->metadata);
        r.push_back(std::move(cap));
    }
    return r;
}

Lectura Contenedor::leer_paquete(Paquete& destino) {
    // The previous packet's data is released first so that reusing the same Paquete does not keep
    // it.
    destino.soltar();
    int r = ff().av_read_frame(e_->fc, destino.crudo());
    if (r >= 0) return Lectura::Paquete;
    if (r == AVERROR_EOF) return Lectura::Fin;
    // Only real errors fill ultimo_error_; end of file is reported as Fin.
    ultimo_error_ = texto_error_ffmpeg(r);
    return Lectura::Error;
}

AVFormatContext* Contenedor::crudo() const { return e_->fc; }

// This returns 32 lowercase hex characters, two per digest byte, high half first, so 0xA3 becomes
// "a3". It throws if FFmpeg could not be loaded or the context could not be allocated.
std::string md5_hex(const void* datos, std::size_t bytes) {
    uint8_t sum[16];
    if (!api_ffmpeg()) throw std::runtime_error(error_carga_ffmpeg());
    AVMD5* ctx = ff().av_md5_alloc();
    if (!ctx) throw std::bad_alloc();
    ff().av_md5_init(ctx);
    ff().av_md5_update(ctx, static_cast<const uint8_t*>(datos), bytes);
    ff().av_md5_final(ctx, sum);
    ff().av_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (uint8_t b : sum) {
        r += hex[b >> 4];
        r += hex[b & 15];
    }
    return r;
}

}  // namespace ridazer::lib::ffmpeg
