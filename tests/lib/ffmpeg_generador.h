#pragma once
// Audio de prueba hecho en la propia prueba con la orden `ffmpeg` (RIDAZER_FFMPEG),
// en una carpeta temporal que se borra al terminar. Sin intérprete de órdenes:
// una lista de argumentos.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../apoyo/carpeta_temporal.h"
#include "../apoyo/ejecutar.h"
#include "../apoyo/ffmpeg_guardado.h"
#include "lib/ffmpeg/contenedor.h"

namespace ridazer::pruebas_ffmpeg {

inline const char* ruta_ffmpeg() { return RIDAZER_FFMPEG; }
inline bool hay_ffmpeg() { return ruta_ffmpeg()[0] != '\0'; }

// Ejecuta ffmpeg con los argumentos dados (sin "ffmpeg" delante); true si terminó
// con 0. Con `salida_estandar`, lo que escriba en su salida estándar va a ese archivo.
// Un archivo ya hecho con la misma orden en esta compilación se copia.
inline bool ejecutar_ffmpeg(const std::vector<std::string>& args, const std::string& salida_estandar = "") {
    std::vector<std::string> todos{ruta_ffmpeg(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    todos.insert(todos.end(), args.begin(), args.end());
    pruebas::OpcionesEjecucion opciones;
    opciones.salida = salida_estandar;
    return pruebas::ejecutar_ffmpeg_guardado(todos, opciones) == 0;
}

using pruebas::CarpetaTemporal;

// Filtro que copia el canal único de la fuente en `canales` canales, sin cambiar
// su nivel (la conversión con -ac lo bajaría 3 dB).
inline std::string reparto_canales(std::uint32_t canales) {
    const char* disp = canales == 1 ? "mono" : canales == 2 ? "stereo" : canales == 3 ? "3.0" : "5.1";
    std::string r = std::string("pan=") + disp;
    for (std::uint32_t c = 0; c < canales; ++c) r += "|c" + std::to_string(c) + "=c0";
    return r;
}

// Un seno de `cuadros` cuadros exactos a la tasa y canales dados, con los
// argumentos de códec dados, escrito en `salida`.
inline bool generar_seno(const std::string& salida, std::uint32_t tasa, std::uint32_t canales, std::uint64_t cuadros,
                         const std::vector<std::string>& codec, double frecuencia = 440.0) {
    std::vector<std::string> a{"-f",
                               "lavfi",
                               "-i",
                               "sine=frequency=" + std::to_string(frecuencia) + ":sample_rate=" + std::to_string(tasa) +
                                   ":duration=" + std::to_string(cuadros / tasa + 2),
                               "-af",
                               "atrim=end_sample=" + std::to_string(cuadros) + "," + reparto_canales(canales)};
    a.insert(a.end(), codec.begin(), codec.end());
    a.push_back(salida);
    return ejecutar_ffmpeg(a);
}

inline std::vector<std::uint8_t> leer_bytes(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void escribir_bytes(const std::string& ruta, const std::vector<std::uint8_t>& b) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Un WAV de muestras flotantes de 32 bits (formato 3) con los datos dados.
inline void escribir_wav_flotante(const std::string& ruta, std::uint32_t tasa, std::uint16_t canales,
                                  const std::vector<float>& muestras) {
    std::vector<std::uint8_t> b;
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    auto u16 = [&](std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto texto = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    const std::uint32_t datos = static_cast<std::uint32_t>(muestras.size() * 4);
    texto("RIFF");
    u32(36 + datos);
    texto("WAVE");
    texto("fmt ");
    u32(16);
    u16(3);
    u16(canales);
    u32(tasa);
    u32(tasa * canales * 4);
    u16(static_cast<std::uint16_t>(canales * 4));
    u16(32);
    texto("data");
    u32(datos);
    const auto* p = reinterpret_cast<const std::uint8_t*>(muestras.data());
    b.insert(b.end(), p, p + datos);
    escribir_bytes(ruta, b);
}

// Datos del bloque STREAMINFO de un FLAC (nada si no empieza por él).
struct InfoFlac {
    std::uint32_t tasa = 0, canales = 0, bits = 0;
    std::uint64_t cuadros = 0;
    std::string md5;  // hexadecimal en minúscula
};
inline bool leer_streaminfo(const std::string& ruta, InfoFlac& info) {
    auto b = leer_bytes(ruta);
    if (b.size() < 42 || std::memcmp(b.data(), "fLaC", 4) != 0 || (b[4] & 0x7F) != 0) return false;
    const std::uint8_t* s = b.data() + 8;  // cuerpo del bloque (34 bytes)
    info.tasa = (std::uint32_t(s[10]) << 12) | (std::uint32_t(s[11]) << 4) | (s[12] >> 4);
    info.canales = ((s[12] >> 1) & 7) + 1;
    info.bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
    info.cuadros = (std::uint64_t(s[13] & 15) << 32) | (std::uint64_t(s[14]) << 24) | (std::uint64_t(s[15]) << 16) |
                   (std::uint64_t(s[16]) << 8) | s[17];
    static const char* hex = "0123456789abcdef";
    for (int i = 18; i < 34; ++i) {
        info.md5 += hex[s[i] >> 4];
        info.md5 += hex[s[i] & 15];
    }
    return true;
}

// Muestras flotantes → enteros de `bits` bits en little-endian, como el MD5
// de FLAC los toma. false si alguna muestra no es un entero exacto de esa
// profundidad (la decodificación no fue exacta).
inline bool a_enteros_le(const float* m, std::size_t n, std::uint32_t bits, std::vector<std::uint8_t>& salida) {
    const double escala = static_cast<double>(std::uint64_t(1) << (bits - 1));
    const std::uint32_t bytes = (bits + 7) / 8;
    salida.clear();
    salida.reserve(n * bytes);
    for (std::size_t i = 0; i < n; ++i) {
        double v = static_cast<double>(m[i]) * escala;
        auto e = static_cast<std::int64_t>(v);
        if (static_cast<double>(e) != v) return false;
        for (std::uint32_t k = 0; k < bytes; ++k) salida.push_back(static_cast<std::uint8_t>((e >> (8 * k)) & 0xFF));
    }
    return true;
}

// Un formato de la lista del reproductor, hecho con ffmpeg a partir de un seno.
struct CasoFormato {
    const char* nombre;
    const char* archivo;
    std::vector<std::string> codec;
    std::uint32_t tasa;
    std::uint32_t canales;
    std::uint64_t cuadros;
    lib::ffmpeg::CodecAudio familia;
};

// Cuadros elegidos para que los códecs por bloques sin marca de relleno en su
// contenedor (ADPCM) acaben en un bloque entero: así "los cuadros del archivo"
// y "los cuadros de la fuente" coinciden en todos los casos.
inline const std::vector<CasoFormato>& casos_formato() {
    static const std::vector<CasoFormato> casos = {
        {"flac_16", "a.flac", {"-c:a", "flac"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::Flac},
        {"flac_24_96k", "b.flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 96000, 2, 288000, lib::ffmpeg::CodecAudio::Flac},
        {"wav_s16", "a.wav", {"-c:a", "pcm_s16le"}, 44100, 2, 132301, lib::ffmpeg::CodecAudio::PcmEntero16},
        {"wav_s24", "b.wav", {"-c:a", "pcm_s24le"}, 48000, 2, 144000, lib::ffmpeg::CodecAudio::PcmEntero24},
        {"wav_s32", "c.wav", {"-c:a", "pcm_s32le"}, 44100, 2, 100000, lib::ffmpeg::CodecAudio::PcmEntero32},
        {"wav_f32", "d.wav", {"-c:a", "pcm_f32le"}, 44100, 2, 100000, lib::ffmpeg::CodecAudio::PcmFlotante32},
        {"wav_f64", "e.wav", {"-c:a", "pcm_f64le"}, 44100, 2, 100000, lib::ffmpeg::CodecAudio::PcmFlotante64},
        {"wav_u8", "f.wav", {"-c:a", "pcm_u8"}, 22050, 1, 50000, lib::ffmpeg::CodecAudio::PcmOtro},
        {"wav_ima_adpcm", "g.wav", {"-c:a", "adpcm_ima_wav"}, 44100, 2, 132210, lib::ffmpeg::CodecAudio::Adpcm},
        {"wav_ms_adpcm", "h.wav", {"-c:a", "adpcm_ms"}, 44100, 2, 131560, lib::ffmpeg::CodecAudio::Adpcm},
        {"aiff_s16", "a.aiff", {"-c:a", "pcm_s16be"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::PcmEntero16},
        {"aiff_s24", "b.aiff", {"-c:a", "pcm_s24be"}, 88200, 2, 176400, lib::ffmpeg::CodecAudio::PcmEntero24},
        {"aiff_ima_adpcm", "c.aiff", {"-c:a", "adpcm_ima_qt"}, 44100, 2, 132352, lib::ffmpeg::CodecAudio::Adpcm},
        {"mp3", "a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::Mp3},
        {"aac_m4a", "a.m4a", {"-c:a", "aac", "-b:a", "160k"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::Aac},
        {"alac_m4a", "b.m4a", {"-c:a", "alac"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::Alac},
        {"vorbis_ogg", "a.ogg", {"-c:a", "libvorbis", "-q:a", "4"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::Vorbis},
        {"flac_mka", "a.mka", {"-c:a", "flac"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::Flac},
        {"opus_webm", "a.webm", {"-c:a", "libopus", "-b:a", "128k"}, 48000, 2, 144000, lib::ffmpeg::CodecAudio::Opus},
        {"pcm_caf", "a.caf", {"-c:a", "pcm_s16le"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::PcmEntero16},
        {"alac_caf", "b.caf", {"-c:a", "alac"}, 44100, 2, 132300, lib::ffmpeg::CodecAudio::Alac},
    };
    return casos;
}

}  // namespace ridazer::pruebas_ffmpeg
