#include "lib/ffmpeg/api_ffmpeg.h"

#include <optional>

#include "comun/biblioteca_dinamica.h"

namespace ridazer::lib::ffmpeg {

namespace {

struct Carga {
    std::optional<ApiFfmpeg> api;
    std::string error;
};

// Las mismas versiones mayores contra las que se compiló este código.
Carga cargar() {
    Carga c;
    auto abrir = [&](const char* nombre, int mayor) -> void* {
        if (!c.error.empty()) return nullptr;
        return comun::abrir_biblioteca("lib" + std::string(nombre) + ".so." + std::to_string(mayor), c.error);
    };
    void* avutil = abrir("avutil", LIBAVUTIL_VERSION_MAJOR);
    void* swresample = abrir("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
    void* avcodec = abrir("avcodec", LIBAVCODEC_VERSION_MAJOR);
    void* avformat = abrir("avformat", LIBAVFORMAT_VERSION_MAJOR);
    if (!c.error.empty()) return c;
    ApiFfmpeg a;
#define RIDAZER_RESOLVER_FFMPEG(biblioteca, funcion) comun::resolver_funcion(biblioteca, #funcion, a.funcion, c.error);
    RIDAZER_FUNCIONES_FFMPEG(RIDAZER_RESOLVER_FFMPEG)
#undef RIDAZER_RESOLVER_FFMPEG
    if (!c.error.empty()) return c;
    // Los avisos de FFmpeg no van a la consola del reproductor: cada fallo
    // llega como texto en español a quien llamó.
    a.av_log_set_level(AV_LOG_QUIET);
    c.api = a;
    return c;
}

const Carga& carga() {
    static const Carga c = cargar();
    return c;
}

}  // namespace

const ApiFfmpeg* api_ffmpeg() {
    const Carga& c = carga();
    return c.api ? &*c.api : nullptr;
}

std::string error_carga_ffmpeg() { return "no se pudieron cargar las bibliotecas de FFmpeg: " + carga().error; }

}  // namespace ridazer::lib::ffmpeg
