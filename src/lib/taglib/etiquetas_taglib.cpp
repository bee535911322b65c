/*
 * Reads audio files through TagLib without opening them for writing, and writes tags through a
 * separate path. FlujoLectura feeds TagLib from a read-only descriptor through a 64 KiB window,
 * and both leer_archivo and leer_imagen build a FileRef over one. leer_archivo picks the concrete
 * TagLib file class by dynamic_cast and fills in the stream properties, preferring exact frame
 * counts over TagLib's millisecond length. It then copies the tags, walking ID3v2 frames or raw
 * Vorbis and Opus comment packets to keep file order, and otherwise falls back to TagLib's sorted
 * property map. imagen_de serves both readers, every entry point first calls silenciar_taglib, and
 * escribir_etiquetas opens the path directly because it must save.
 */
#include "lib/taglib/etiquetas_taglib.h"
#include "comun/archivo_regular.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace ridazer::lib::taglib {

namespace {

// TagLib escribe sus avisos de depuración en stderr; el escaneo no informa de
// archivos ilegibles, así que se silencian.
class OyenteMudo : public TagLib::DebugListener {
public:
    // Every message is dropped, so nothing reaches stderr.
    void printMessage(const TagLib::String&) override {}
};

void silenciar_taglib() {
    // call_once installs the listener at most once, even when several threads start scanning
    // together.
    static std::once_flag una_vez;
    std::call_once(una_vez, [] {
        // The listener is a function-local static, so the pointer handed to TagLib stays valid for
        // the rest of the program.
        static OyenteMudo oyente;
        TagLib::setDebugListener(&oyente);
    });
}

// Flujo de solo lectura con una ventana de 64 KiB: TagLib lee las cabeceras
// a pedazos pequeños con muchos saltos; así casi todo sale de memoria y el
// archivo nunca se abre para escribir.
class FlujoLectura : public TagLib::IOStream {
public:
    explicit FlujoLectura(const std::filesystem::path& ruta) : nombre_(ruta.native()) {
        // La ventana de cada hilo se reutiliza: reservar y soltar 64 KiB por
        // archivo cuesta más que leerlo.
        thread_local std::unique_ptr<char[]> reservada;
        // ocupada marks this thread's window as lent out. A second stream alive on the same thread
        // at the same time gets its own buffer instead of overwriting the first one's data.
        thread_local bool ocupada = false;
        if (!ocupada) {
            if (!reservada) reservada = std::make_unique<char[]>(VENTANA);
            ventana_ = reservada.get();
            ocupada = true;
            // libera_ lets the destructor hand the shared window back; it stays null for a stream
            // that uses its own buffer.
            libera_ = &ocupada;
        } else {
            propia_ = std::make_unique<char[]>(VENTANA);
            ventana_ = propia_.get();
        }
        // Sin bloquear: una tubería con nombre no deja esperando; sólo se
        // aceptan archivos regulares.
        if (auto archivo = comun::abrir_archivo_regular(ruta)) {
            // If the path is not a regular file or cannot be opened, descriptor_ stays closed and
            // isOpen reports false, which makes the callers give up.
            descriptor_ = std::move(archivo->descriptor);
            largo_ = static_cast<long>(archivo->tamano);
        }
    }
    ~FlujoLectura() override {
        // Only the stream that borrowed the thread's window clears the flag.
        if (libera_) *libera_ = false;
    }

    TagLib::FileName name() const override { return nombre_.c_str(); }
    bool readOnly() const override { return true; }
    bool isOpen() const override { return descriptor_.abierto(); }
    long tell() const override { return pos_; }
    long length() override { return largo_; }
    // A target before the start clamps to 0, while a target past the end is kept and later reads
    // return empty. Example: seek(-10, End) on a 1000-byte file leaves pos_ at 990.
    void seek(long desplazamiento, Position desde) override {
        long base = desde == Beginning ? 0 : desde == Current ? pos_ : largo_;
        pos_ = std::max(0L, base + desplazamiento);
    }
    // The writing operations do nothing, which matches readOnly returning true.
    void clear() override {}
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}

    TagLib::ByteVector readBlock(unsigned long cantidad) override {
        // Returns empty when the file is closed, when the position is at or past the end, or when
        // zero bytes are asked for.
        if (!descriptor_.abierto() || pos_ >= largo_ || cantidad == 0) return TagLib::ByteVector();
        // The request is clipped to the bytes left: 100 bytes asked at position 950 of a 1000-byte
        // file gives n = 50.
        long n = static_cast<long>(std::min<unsigned long>(cantidad, static_cast<unsigned long>(largo_ - pos_)));
        if (n > static_cast<long>(VENTANA)) {
            // Bloques grandes (una imagen incrustada): directo del archivo.
            TagLib::ByteVector v(static_cast<unsigned int>(n), 0);
            ssize_t leidos = ::pread(descriptor_.fd(), v.data(), static_cast<size_t>(n), pos_);
            // On a read error or end of file the result is empty and pos_ does not move.
            if (leidos <= 0) return TagLib::ByteVector();
            // A short read shrinks the vector to what actually arrived.
            v.resize(static_cast<unsigned int>(leidos));
            pos_ += leidos;
            return v;
        }
        // This is a window miss when any requested byte lies outside [inicio_, inicio_ + lleno_).
        // Example: with inicio_ 0 and lleno_ 65536, 16 bytes at 65530 end at 65546, so the window
        // is refilled.
        if (pos_ < inicio_ || pos_ + n > inicio_ + static_cast<long>(lleno_)) {
            // A refill always reads a full window starting at pos_, so the small forward reads
            // that follow come from memory.
            ssize_t leidos = ::pread(descriptor_.fd(), ventana_, VENTANA, pos_);
            if (leidos <= 0) return TagLib::ByteVector();
            inicio_ = pos_;
            lleno_ = static_cast<size_t>(leidos);
            // Near the end of the file the refill may hold fewer than n bytes, so n shrinks to
            // what was read.
            n = std::min(n, static_cast<long>(lleno_));
        }
        TagLib::ByteVector v(ventana_ + (pos_ - inicio_), static_cast<unsigned int>(n));
        pos_ += n;
        return v;
    }

private:
    static constexpr size_t VENTANA = 64 * 1024;
    std::string nombre_;
    comun::DescriptorArchivo descriptor_;
    long largo_ = 0;
    long pos_ = 0;
    long inicio_ = 0;
    size_t lleno_ = 0;
    char* ventana_ = nullptr;
    bool* libera_ = nullptr;
    std::unique_ptr<char[]> propia_;
};

// to8Bit(true) yields UTF-8.
std::string a_utf8(const TagLib::String& s) { return s.to8Bit(true); }

// Adds one Etiqueta per value, so a key with two values gives two entries with the same key, in
// the map's key order.
void volcar(const TagLib::PropertyMap& mapa, std::vector<Etiqueta>& destino) {
    for (const auto& [clave, valores] : mapa) {
        std::string k = a_utf8(clave);
        for (const auto& v : valores) destino.push_back({k, a_utf8(v)});
    }
}

// Un ID3v2 marco a marco, en el orden del archivo (el mapa de propiedades
// de TagLib los ordena por clave).
//
// Frame::asProperties (el que reparte a cada clase de marco) es protegido en
// TagLib 1.13; se alcanza con un puntero a miembro nombrado desde una derivada.
struct PropiedadesMarco : TagLib::ID3v2::Frame {
    static TagLib::PropertyMap de(const TagLib::ID3v2::Frame* marco) {
        return (marco->*(&PropiedadesMarco::asProperties))();
    }
};

void volcar_id3v2(const TagLib::ID3v2::Tag* tag, std::vector<Etiqueta>& destino) {
    if (tag == nullptr) return;
    // Each frame is converted on its own, so frames keep file order. A frame that yields several
    // keys adds them in map order.
    for (const auto* marco : tag->frameList()) volcar(PropiedadesMarco::de(marco), destino);
}

// Los comentarios de un Ogg Vorbis u Opus tal como están en su paquete de
// comentarios (tras la cabecera del paquete); falso si no se pudo leer.
bool volcar_paquete_comentarios(TagLib::Ogg::File* f, std::string_view cabecera, std::vector<Etiqueta>& destino) {
    // packet(1) is the second Ogg packet, which in Vorbis and Opus is the comment packet that
    // follows the identification packet.
    const TagLib::ByteVector paquete = f->packet(1);
    std::string_view bytes(paquete.data(), paquete.size());
    // A packet shorter than the header, or one with a different header, is rejected before
    // anything is added.
    if (bytes.substr(0, cabecera.size()) != cabecera) return false;
    auto campos = leer_comentarios_vorbis(bytes.substr(cabecera.size()));
    if (!campos) return false;
    for (auto& e : *campos) {
        // Las imágenes guardadas como comentario no son etiquetas de texto.
        std::string clave = e.clave;
        // The uppercase copy is used only for this check; e.clave keeps the spelling found in the
        // file.
        for (char& c : clave)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (clave == "METADATA_BLOCK_PICTURE" || clave == "COVERART") continue;
        // The value is decoded from UTF-8 into a TagLib::String and re-encoded through a_utf8,
        // giving the same form as the other readers' values.
        e.valor = a_utf8(TagLib::String(e.valor, TagLib::String::UTF8));
        destino.push_back(std::move(e));
    }
    // Returns true even when the block holds no fields.
    return true;
}

std::vector<uint8_t> a_bytes(const TagLib::ByteVector& v) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(v.data()),
                                reinterpret_cast<const uint8_t*>(v.data()) + v.size());
}

CodecTaglib codec_wav(const TagLib::RIFF::WAV::Properties* p) {
    int bits = p->bitsPerSample();
    switch (p->format()) {
        case 1:  // PCM entero: 8 bits es sin signo
            // Format 1 with any other size, including 8 bits, counts as Otro.
            return (bits == 16 || bits == 24 || bits == 32) ? CodecTaglib::PcmLe : CodecTaglib::Otro;
        case 3:  // IEEE float
            return (bits == 32 || bits == 64) ? CodecTaglib::PcmLe : CodecTaglib::Otro;
        case 0xFFFE:
            return CodecTaglib::PcmIndeterminado;
        default:
            return CodecTaglib::Otro;
    }
}

CodecTaglib codec_aiff(const TagLib::RIFF::AIFF::Properties* p) {
    int bits = p->bitsPerSample();
    bool entero = bits == 16 || bits == 24 || bits == 32;
    // Plain AIFF is big-endian integer PCM, so only the sample size decides.
    if (!p->isAiffC()) return entero ? CodecTaglib::PcmBe : CodecTaglib::Otro;
    TagLib::ByteVector tipo = p->compressionType();
    // NONE and twos are big-endian integers, sowt is little-endian, and fl32/fl64 are floating
    // point. Each is accepted only with the matching sample size.
    if (tipo == "NONE" || tipo == "twos") return entero ? CodecTaglib::PcmBe : CodecTaglib::Otro;
    if (tipo == "sowt") return entero ? CodecTaglib::PcmLe : CodecTaglib::Otro;
    if (tipo == "fl32" || tipo == "FL32") return bits == 32 ? CodecTaglib::PcmBe : CodecTaglib::Otro;
    if (tipo == "fl64" || tipo == "FL64") return bits == 64 ? CodecTaglib::PcmBe : CodecTaglib::Otro;
    return CodecTaglib::Otro;
}

}  // namespace

// La primera imagen incrustada del contenedor (ByteVector comparte los datos, no los copia).
namespace {

// Tests container classes in a fixed order and returns the first non-empty picture of the first
// match. FLAC looks only at its metadata pictures, MPEG and WAV at ID3v2 APIC frames, AIFF at its
// tag(), and the Ogg formats at XiphComment pictures. Any other class gives nothing.
std::optional<TagLib::ByteVector> imagen_de(TagLib::File* archivo) {
    auto de_id3v2 = [](TagLib::ID3v2::Tag* tag) -> std::optional<TagLib::ByteVector> {
        if (!tag) return std::nullopt;
        const auto& marcos = tag->frameListMap()["APIC"];
        // The dynamic_cast skips any frame under the APIC ID that is not an AttachedPictureFrame.
        for (auto* marco : marcos)
            if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(marco))
                if (!apic->picture().isEmpty()) return apic->picture();
        return std::nullopt;
    };
    auto de_xiph = [](TagLib::Ogg::XiphComment* xiph) -> std::optional<TagLib::ByteVector> {
        if (!xiph) return std::nullopt;
        for (auto* imagen : xiph->pictureList())
            if (!imagen->data().isEmpty()) return imagen->data();
        return std::nullopt;
    };

    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(archivo)) {
        for (auto* imagen : flac->pictureList())
            if (!imagen->data().isEmpty()) return imagen->data();
        return std::nullopt;
    }
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(archivo)) return de_id3v2(mpeg->ID3v2Tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(archivo)) return de_id3v2(wav->ID3v2Tag());
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(archivo)) return de_id3v2(aiff->tag());
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(archivo)) return de_xiph(vorbis->tag());
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(archivo)) return de_xiph(opus->tag());
    if (auto* ogg_flac = dynamic_cast<TagLib::Ogg::FLAC::File*>(archivo)) return de_xiph(ogg_flac->tag());
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(archivo)) {
        auto* tag = mp4->tag();
        // contains is checked first, so item is only read when covr exists.
        if (tag && tag->contains("covr"))
            for (const auto& arte : tag->item("covr").toCoverArtList())
                if (!arte.data().isEmpty()) return arte.data();
        return std::nullopt;
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(archivo)) {
        auto* tag = asf->tag();
        if (tag && tag->contains("WM/Picture"))
            for (const auto& atributo : tag->attribute("WM/Picture")) {
                auto imagen = atributo.toPicture();
                // Attributes that do not decode as a valid picture, or that hold no bytes, are
                // skipped.
                if (imagen.isValid() && !imagen.picture().isEmpty()) return imagen.picture();
            }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LecturaTaglib> leer_archivo(const std::filesystem::path& ruta) {
    silenciar_taglib();
    // flujo is declared before ref, so ref is destroyed first, while the stream it reads still
    // exists.
    FlujoLectura flujo(ruta);
    if (!flujo.isOpen()) return std::nullopt;
    // true asks for audio properties at Average accuracy, which the duration and format checks
    // below rely on.
    TagLib::FileRef ref(&flujo, true, TagLib::AudioProperties::Average);
    TagLib::File* archivo = ref.file();
    if (!archivo || !archivo->isValid()) return std::nullopt;
    // TagLib da por válido un MP3 o WAV vacío; sin frecuencia no hay flujo.
    if (!archivo->audioProperties() || archivo->audioProperties()->sampleRate() <= 0) return std::nullopt;

    LecturaTaglib r;
    if (auto* p = archivo->audioProperties()) {
        // A zero or negative rate or channel count from TagLib is stored as 0.
        r.sample_rate = p->sampleRate() > 0 ? static_cast<uint32_t>(p->sampleRate()) : 0;
        r.canales = p->channels() > 0 ? static_cast<uint32_t>(p->channels()) : 0;
        // This is the first estimate: 215467 ms gives 215.467 s. fijar_exacta may replace it
        // later.
        if (p->lengthInMilliseconds() > 0) r.duracion_segundos = p->lengthInMilliseconds() / 1000.0;
    }
    // Exact duration from the frame count: 441000 frames at 44100 Hz gives 10.0 s. The millisecond
    // value stays when the frame count or the rate is 0.
    auto fijar_exacta = [&](unsigned long long muestras) {
        if (muestras > 0 && r.sample_rate > 0)
            r.duracion_segundos = static_cast<double>(muestras) / r.sample_rate;
    };
    auto fijar_bits = [&](int bits) {
        if (bits > 0) r.bits_por_muestra = static_cast<uint32_t>(bits);
    };

    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(archivo)) {
        r.codec = CodecTaglib::Flac;
        if (auto* p = flac->audioProperties()) {
            fijar_bits(p->bitsPerSample());
            fijar_exacta(p->sampleFrames());
        }
        // An ID3v2 tag placed in front of a native FLAC goes to etiquetas_previas, and the Vorbis
        // comment goes to etiquetas.
        if (flac->hasID3v2Tag()) volcar_id3v2(flac->ID3v2Tag(), r.etiquetas_previas);
        if (flac->hasXiphComment()) volcar(flac->xiphComment()->properties(), r.etiquetas);
    } else if (auto* ogg_flac = dynamic_cast<TagLib::Ogg::FLAC::File*>(archivo)) {
        r.codec = CodecTaglib::Flac;
        if (auto* p = ogg_flac->audioProperties()) {
            fijar_bits(p->bitsPerSample());
            fijar_exacta(p->sampleFrames());
        }
        volcar(ogg_flac->properties(), r.etiquetas);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(archivo)) {
        if (auto* p = mp4->audioProperties()) {
            fijar_bits(p->bitsPerSample());
            r.codec = p->codec() == TagLib::MP4::Properties::AAC    ? CodecTaglib::Aac
                      : p->codec() == TagLib::MP4::Properties::ALAC ? CodecTaglib::Alac
                                                                    : CodecTaglib::Otro;
            // Para AAC, TagLib informa 16 bits por costumbre; no es un dato del flujo.
            if (r.codec == CodecTaglib::Aac) r.bits_por_muestra = 0;
        }
        volcar(mp4->properties(), r.etiquetas);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(archivo)) {
        if (auto* p = wav->audioProperties()) {
            fijar_bits(p->bitsPerSample());
            fijar_exacta(p->sampleFrames());
            r.codec = codec_wav(p);
        }
        // WAV uses its ID3v2 tag when that tag is non-empty and RIFF INFO otherwise, never both.
        if (wav->hasID3v2Tag() && !wav->ID3v2Tag()->isEmpty())
            volcar_id3v2(wav->ID3v2Tag(), r.etiquetas);
        else if (wav->hasInfoTag())
            volcar(wav->InfoTag()->properties(), r.etiquetas);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(archivo)) {
        if (auto* p = aiff->audioProperties()) {
            fijar_bits(p->bitsPerSample());
            fijar_exacta(p->sampleFrames());
            r.codec = codec_aiff(p);
        }
        // For AIFF, tag() is the ID3v2 tag, so the property map is used only when there is none.
        if (aiff->hasID3v2Tag())
            volcar_id3v2(aiff->tag(), r.etiquetas);
        else
            volcar(aiff->properties(), r.etiquetas);
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(archivo)) {
        r.codec = CodecTaglib::WavPack;
        if (auto* p = wavpack->audioProperties()) {
            fijar_bits(p->bitsPerSample());
            fijar_exacta(p->sampleFrames());
        }
        volcar(wavpack->properties(), r.etiquetas);
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(archivo)) {
        // APE is reported as Otro, but its bits and exact duration are still filled in.
        r.codec = CodecTaglib::Otro;
        if (auto* p = ape->audioProperties()) {
            fijar_bits(p->bitsPerSample());
            fijar_exacta(p->sampleFrames());
        }
        volcar(ape->properties(), r.etiquetas);
    } else {
        // MP3, Vorbis, Opus, ASF y el resto: la duración de TagLib y sus etiquetas.
        r.codec = CodecTaglib::Otro;
        bool en_orden = false;
        // An MP3 without ID3v2 leaves en_orden false and falls through to the property map.
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(archivo); mpeg && mpeg->hasID3v2Tag()) {
            volcar_id3v2(mpeg->ID3v2Tag(), r.etiquetas);
            en_orden = true;
        } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(archivo)) {
            // The explicit length of 7 covers the packet-type byte plus the codec name that open a
            // Vorbis comment packet. Opus uses the OpusTags marker instead.
            en_orden = volcar_paquete_comentarios(vorbis, std::string_view("\x03vorbis", 7), r.etiquetas);
        } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(archivo)) {
            en_orden = volcar_paquete_comentarios(opus, "OpusTags", r.etiquetas);
        }
        if (!en_orden) {
            // The list is emptied so it holds only the property-map output.
            r.etiquetas.clear();
            volcar(archivo->properties(), r.etiquetas);
        }
    }
    // Set from the same imagen_de that leer_imagen uses, so it is true exactly when that call
    // would return data for this file.
    r.con_imagen = imagen_de(archivo).has_value();
    return r;
}

// Each length is a 32-bit little-endian value. Example: vendor length 3, vendor "abc", count 1,
// then length 5 with "A=xyz" gives one entry with key "A" and value "xyz".
std::optional<std::vector<Etiqueta>> leer_comentarios_vorbis(std::string_view b) {
    std::size_t pos = 0;
    // Every read is preceded by a bounds check, so a cut-off block returns nullopt instead of
    // reading past b.
    auto quedan = [&](std::uint64_t n) { return pos + n <= b.size(); };
    auto le32 = [&]() {
        const auto* p = reinterpret_cast<const unsigned char*>(b.data() + pos);
        pos += 4;
        return std::uint64_t(p[0]) | (std::uint64_t(p[1]) << 8) | (std::uint64_t(p[2]) << 16) |
               (std::uint64_t(p[3]) << 24);
    };
    if (!quedan(4)) return std::nullopt;
    const std::uint64_t proveedor = le32();
    // The vendor string and the 4-byte count after it must both fit.
    if (!quedan(proveedor + 4)) return std::nullopt;
    pos += proveedor;
    const std::uint64_t cuantos = le32();
    std::vector<Etiqueta> campos;
    // cuantos is not compared with the size up front. A count larger than the data simply ends in
    // nullopt when the bytes run out.
    for (std::uint64_t i = 0; i < cuantos; ++i) {
        if (!quedan(4)) return std::nullopt;
        const std::uint64_t largo = le32();
        if (!quedan(largo)) return std::nullopt;
        std::string_view campo = b.substr(pos, largo);
        pos += largo;
        const std::size_t igual = campo.find('=');
        // Only the first "=" splits the field, so "A=b=c" gives the value "b=c".
        if (igual == std::string_view::npos || igual == 0) continue;
        campos.push_back({std::string(campo.substr(0, igual)), std::string(campo.substr(igual + 1))});
    }
    return campos;
}

// abierto tells a file TagLib could not open apart from one that has no picture.
ImagenTaglib leer_imagen(const std::filesystem::path& ruta) {
    silenciar_taglib();
    FlujoLectura flujo(ruta);
    if (!flujo.isOpen()) return {};
    // false skips reading audio properties, which only the picture search does not need.
    TagLib::FileRef ref(&flujo, false);
    TagLib::File* archivo = ref.file();
    if (!archivo || !archivo->isValid()) return {};
    auto imagen = imagen_de(archivo);
    if (!imagen) return ImagenTaglib{true, std::nullopt};
    return ImagenTaglib{true, a_bytes(*imagen)};
}

bool escribir_etiquetas(const std::filesystem::path& ruta, const std::vector<Etiqueta>& etiquetas) {
    silenciar_taglib();
    // Opened by path rather than through FlujoLectura, because the file has to be saved.
    TagLib::FileRef ref(ruta.c_str(), false);
    TagLib::File* archivo = ref.file();
    if (!archivo || !archivo->isValid()) return false;
    TagLib::PropertyMap mapa;
    for (const auto& e : etiquetas)
        mapa[TagLib::String(e.clave, TagLib::String::UTF8)].append(TagLib::String(e.valor, TagLib::String::UTF8));
    // Las claves no nuevas se borran: se sustituye el juego completo.
    TagLib::PropertyMap actuales = archivo->properties();
    // Keys that exist in the file but are missing from the new set get an empty list, so
    // setProperties removes them. Example: a file holding TITLE and GENRE, given only TITLE, loses
    // GENRE.
    for (const auto& [clave, valores] : actuales)
        if (!mapa.contains(clave)) mapa[clave] = TagLib::StringList();
    archivo->setProperties(mapa);
    // The result is whatever save reports.
    return archivo->save();
}

}  // namespace ridazer::lib::taglib
