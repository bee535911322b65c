/*
 * Decides whether the program's files move to XDG folders, and gathers the facts for that decision
 * from the running process and its environment. situacion_carpetas_proceso fills a
 * SituacionCarpetas, which elegir_carpetas_programa then reads.
 */
#include "plataforma/carpetas_programa.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ridazer::plataforma {
namespace fs = std::filesystem;

namespace {

// Una carpeta base XDG: la variable si es absoluta; si no, HOME/<relativa>.
std::optional<fs::path> base_xdg(const std::optional<std::string>& variable, const std::optional<std::string>& home,
                                 const char* relativa) {
    // An empty or relative XDG value falls through to HOME, and a HOME that is not absolute gives
    // nothing.
    if (variable && !variable->empty() && variable->front() == '/') return fs::path(*variable);
    if (home && !home->empty() && home->front() == '/') return fs::path(*home) / relativa;
    return std::nullopt;
}

std::optional<std::string> variable(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool existe(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink still counts as existing; an
    // error reads as absent.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::optional<CarpetasXdg> elegir_carpetas_programa(const SituacionCarpetas& s) {
    // Any usable current location wins: a writable executable folder or an existing base keeps the
    // usual places.
    if (s.ejecutable_escribible || s.base_junto_ejecutable || s.base_en_trabajo) return std::nullopt;
    const auto datos = base_xdg(s.xdg_data_home, s.home, ".local/share");
    if (!datos) return std::nullopt;
    const auto estado = base_xdg(s.xdg_state_home, s.home, ".local/state");
    CarpetasXdg c;
    c.datos = *datos / NOMBRE_CARPETA_PROGRAMA;
    c.estado = estado ? *estado / NOMBRE_CARPETA_PROGRAMA : c.datos;
    return c;
}

SituacionCarpetas situacion_carpetas_proceso(const std::string& nombre_base) {
    SituacionCarpetas s;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the executable path cannot be read, the working directory stands in as its folder.
    const fs::path carpeta = !ec && exe.has_parent_path() ? exe.parent_path() : fs::path(".");
    // Creating files in a directory needs both write and search permission on it.
    s.ejecutable_escribible = ::access(carpeta.c_str(), W_OK | X_OK) == 0;
    s.base_junto_ejecutable = existe(carpeta / nombre_base);
    s.base_en_trabajo = existe(fs::path(nombre_base));
    s.xdg_data_home = variable("XDG_DATA_HOME");
    s.xdg_state_home = variable("XDG_STATE_HOME");
    s.home = variable("HOME");
    return s;
}

}  // namespace ridazer::plataforma
