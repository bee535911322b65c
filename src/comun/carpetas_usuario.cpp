/*
 * Finds the user's XDG folders and picks paths for saving files. carpeta_usuario_xdg reads
 * user-dirs.dirs line by line and lets the first line with the key decide, and carpeta_descargas
 * falls back to home/Downloads when that gives nothing. For saving, nombre_archivo_seguro cuts a
 * suggested name down to a plain last component without control bytes, and ruta_libre appends "
 * (n)" before the extension until no entry with that name exists. The functions keep no shared
 * state.
 */
#include "comun/carpetas_usuario.h"

#include <cstdlib>
#include <system_error>

#include "comun/archivo_regular.h"

namespace ridazer::comun {

namespace fs = std::filesystem;

namespace {

// Trims only spaces, tabs and carriage returns at both ends, so lines written with CRLF still
// match; newlines were already split off by the caller.
std::string_view sin_blancos(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<fs::path> carpeta_usuario_xdg(std::string_view clave, const fs::path& home) {
    fs::path config;
    // An unset or empty XDG_CONFIG_HOME falls back to home/.config.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0') {
        config = x;
    } else {
        config = home / ".config";
    }
    // Sólo un archivo regular (y pequeño): una tubería con ese nombre no
    // detiene a quien pregunta.
    const auto contenido = leer_archivo_regular(config / "user-dirs.dirs", 1 << 20);
    if (!contenido) return std::nullopt;
    // The key must begin the trimmed line and be followed directly by '=', so "XDG_MUSIC_DIR ="
    // and commented lines starting with '#' do not match.
    const std::string prefijo = std::string(clave) + "=";
    std::string_view resto = *contenido;
    while (!resto.empty()) {
        const auto fin = resto.find('\n');
        std::string_view l = sin_blancos(resto.substr(0, fin));
        // On the last line find returns npos, which empties resto and ends the loop after that
        // line.
        resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
        if (l.rfind(prefijo, 0) != 0) continue;
        l.remove_prefix(prefijo.size());
        // Only a value quoted at both ends loses its quotes; anything inside is kept byte for
        // byte.
        if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
        std::string valor;
        // Only a literal "$HOME" prefix is expanded: "$HOME/Music" with home "/home/u" becomes
        // "/home/u/Music".
        if (l.rfind("$HOME", 0) == 0) {
            valor = home.string() + std::string(l.substr(5));
        } else if (!l.empty() && l.front() == '/') {
            valor = std::string(l);
        } else {
            // A relative value other than $HOME ends the search with nothing; later lines with the
            // same key are not consulted.
            return std::nullopt;
        }
        // "$HOME/" a secas quiere decir que la carpeta está desactivada.
        if (fs::path(valor).lexically_normal() == home.lexically_normal() ||
            fs::path(valor).lexically_normal() == (home / "").lexically_normal()) {
            return std::nullopt;
        }
        return fs::path(valor);
    }
    return std::nullopt;
}

fs::path carpeta_descargas(const fs::path& home) {
    if (auto xdg = carpeta_usuario_xdg("XDG_DOWNLOAD_DIR", home)) return *xdg;
    return home / "Downloads";
}

std::string nombre_archivo_seguro(std::string_view sugerido, std::string_view por_omision) {
    // Keeps only the text after the last slash or backslash, so "a/b\\c.mp3" becomes "c.mp3".
    if (const auto k = sugerido.find_last_of("/\\"); k != std::string_view::npos) sugerido.remove_prefix(k + 1);
    std::string r;
    for (char c : sugerido)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) r += c;
    const std::string_view limpio = sin_blancos(r);
    if (limpio.empty() || limpio == "." || limpio == "..") return std::string(por_omision);
    return std::string(limpio);
}

fs::path ruta_libre(const fs::path& carpeta, std::string_view nombre) {
    const fs::path n{std::string(nombre)};
    fs::path ruta = carpeta / n;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink still counts as taken.
    if (!fs::exists(fs::symlink_status(ruta, ec))) return ruta;
    const std::string base = n.stem().string();
    const std::string ext = n.extension().string();
    // For "tema.mp3" it tries "tema (2).mp3", then "tema (3).mp3" and so on; a name without an
    // extension, such as "notas", becomes "notas (2)". The loop has no upper bound.
    for (int i = 2;; ++i) {
        ruta = carpeta / (base + " (" + std::to_string(i) + ")" + ext);
        if (!fs::exists(fs::symlink_status(ruta, ec))) return ruta;
    }
}

}  // namespace ridazer::comun
