/*
 * Finds, reads and conditionally overwrites the ".lrc" file beside an audio file. Reading caps the
 * size, rejects invalid UTF-8 and strips a leading byte-order mark. Writing first checks whether
 * anything already sits at the path, and replaces it only when its bytes match the lyric the
 * caller last stored.
 */
#include "musica/letras/archivo_lrc.h"

#include <system_error>

#include "biblioteca/escaneo/anexos.h"
#include "biblioteca/parser_cue.h"
#include "comun/archivo_regular.h"
#include "comun/texto_utf8.h"

namespace ridazer::musica {

namespace fs = std::filesystem;

namespace {

// 8u << 20 is 8,388,608 bytes (8 MiB), the limit for both reading and the pre-write comparison.
constexpr std::size_t TOPE_LRC = 8u << 20;
constexpr std::string_view BOM_UTF8 = "\xEF\xBB\xBF";

}  // namespace

std::optional<fs::path> ruta_lrc_de_pista(std::string_view ruta_audio) {
    if (ruta_audio.empty() || biblioteca::es_ruta_virtual_cue(ruta_audio)) return std::nullopt;
    return biblioteca::ruta_lrc(fs::path(std::string(ruta_audio)));
}

std::optional<std::string> leer_lrc(const fs::path& ruta) {
    auto texto = comun::leer_archivo_regular(ruta, TOPE_LRC);
    if (!texto || !comun::es_utf8_valido(*texto)) return std::nullopt;
    if (std::string_view(*texto).starts_with(BOM_UTF8)) texto->erase(0, BOM_UTF8.size());
    return texto;
}

bool escribir_lrc(const fs::path& ruta, std::string_view texto, const std::optional<std::string>& letra_guardada) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link, even a dangling one, counts as an
    // existing file.
    const fs::file_status estado = fs::symlink_status(ruta, ec);
    // Any error other than "file not found" refuses the write instead of guessing.
    if (ec && ec != std::errc::no_such_file_or_directory) return false;
    if (fs::exists(estado)) {
        if (!letra_guardada) return false;
        // If the read fails, for example because the file is too large or not regular, the write
        // is refused.
        const auto actual = comun::leer_archivo_regular(ruta, TOPE_LRC);
        if (!actual || *actual != *letra_guardada) return false;
    }
    return comun::escribir_archivo_atomico(ruta, texto);
}

}  // namespace ridazer::musica
