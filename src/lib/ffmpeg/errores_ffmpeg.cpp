/*
 * Turns FFmpeg's negative error codes into Spanish messages and tells damaged-data errors apart
 * from every other failure. Codes in the switch get a fixed text. Any other code falls back to the
 * library's own description, when the library is loaded.
 */
#include "lib/ffmpeg/errores_ffmpeg.h"

#include <cerrno>

#include "lib/ffmpeg/api_ffmpeg.h"

namespace ridazer::lib::ffmpeg {

// Only AVERROR_INVALIDDATA counts as damaged data; any other code, EAGAIN and EOF included,
// returns false.
bool es_error_de_datos(int codigo) {
    return codigo == AVERROR_INVALIDDATA;
}

std::string texto_error_ffmpeg(int codigo) {
    switch (codigo) {
        case AVERROR_INVALIDDATA: return "datos no válidos en el flujo de audio";
        case AVERROR_EOF: return "fin del archivo";
        case AVERROR_DEMUXER_NOT_FOUND: return "ningún lector de contenedores reconoce el archivo";
        case AVERROR_DECODER_NOT_FOUND: return "no hay decodificador para este códec";
        case AVERROR_STREAM_NOT_FOUND: return "el archivo no contiene ese flujo";
        case AVERROR_PATCHWELCOME: return "función del formato aún no implementada en FFmpeg";
        case AVERROR_BUFFER_TOO_SMALL: return "búfer demasiado pequeño";
        case AVERROR_BUG:
        case AVERROR_BUG2: return "fallo interno del decodificador";
        case AVERROR_EXIT: return "operación interrumpida";
        case AVERROR_EXTERNAL: return "fallo de una biblioteca externa";
        case AVERROR_OPTION_NOT_FOUND: return "opción desconocida";
        case AVERROR_UNKNOWN: return "error desconocido";
        case AVERROR(ENOMEM): return "memoria insuficiente";
        case AVERROR(ENOENT): return "el archivo no existe";
        case AVERROR(EACCES): return "permiso denegado";
        case AVERROR(EIO): return "error de entrada/salida";
        case AVERROR(EINVAL): return "argumento no válido";
        case AVERROR(ENOSYS): return "operación no admitida";
        case AVERROR(EISDIR): return "la ruta es una carpeta";
        case AVERROR(EAGAIN): return "recurso no disponible por ahora";
        default: break;
    }
    // The buffer starts zeroed. If the library is not loaded, av_strerror is never called and the
    // message ends with empty parentheses rather than uninitialised bytes.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (api_ffmpeg()) ff().av_strerror(codigo, buf, sizeof buf);
    return "error de FFmpeg " + std::to_string(codigo) + " (" + buf + ")";
}

}  // namespace ridazer::lib::ffmpeg
