#pragma once
// Las carpetas del usuario: la de user-dirs.dirs ($XDG_CONFIG_HOME o
// ~/.config) para una clave XDG, y un nombre libre dentro de una carpeta para
// guardar un archivo sin pisar otro.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ridazer::comun {

// La carpeta de `clave` ("XDG_MUSIC_DIR", "XDG_DOWNLOAD_DIR") en user-dirs.dirs:
// "$HOME/…" o una ruta absoluta. Nada si no está, si el archivo no se lee como
// archivo regular, o si vale "$HOME/" a secas (carpeta desactivada).
std::optional<std::filesystem::path> carpeta_usuario_xdg(std::string_view clave, const std::filesystem::path& home);

// La carpeta de descargas: XDG_DOWNLOAD_DIR, si no `home`/Downloads.
std::filesystem::path carpeta_descargas(const std::filesystem::path& home);

// El nombre de archivo que una página sugiere, reducido a un nombre simple:
// sólo la parte tras la última '/' o '\', sin caracteres de control; "." , ".."
// o vacío dan `por_omision`.
std::string nombre_archivo_seguro(std::string_view sugerido, std::string_view por_omision);

// `carpeta / nombre` si no existe; si no, "base (2).ext", "base (3).ext"…
// hasta uno libre.
std::filesystem::path ruta_libre(const std::filesystem::path& carpeta, std::string_view nombre);

}  // namespace ridazer::comun
