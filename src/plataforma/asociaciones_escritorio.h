#pragma once
// El reproductor como verbo "Reproducir en Do Zevovav" sobre los archivos de
// audio del escritorio: una entrada de escritorio del usuario
// ($XDG_DATA_HOME/applications/DoZevovav.desktop) con los tipos MIME de las
// once extensiones. No cambia el programa por omisión de ningún tipo (nunca toca
// mimeapps.list) ni borra nada.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ridazer::plataforma {

inline constexpr std::string_view NOMBRE_ENTRADA_ESCRITORIO = "DoZevovav.desktop";

// El valor de Exec= para ese ejecutable: la ruta entre comillas con `"`, `` ` ``,
// `$` y `\` escapados, luego `\` doblada como valor de texto, `%` como `%%`, y
// " %f". Una ruta con `%` se entrega a /bin/sh -c 'exec "$0" "$@"' (GIO no la
// encontraría). Nada si la ruta no es UTF-8 válido (un carácter de reemplazo
// apuntaría a otro sitio).
std::optional<std::string> linea_exec(std::string_view ejecutable);

// El texto completo de la entrada, con Path= en la carpeta del ejecutable;
// nada si la ruta no es UTF-8 válido.
std::optional<std::string> contenido_entrada_escritorio(std::string_view ejecutable);

// $XDG_DATA_HOME/applications, o ~/.local/share/applications cuando
// XDG_DATA_HOME falta, está vacía o no es absoluta; nada sin HOME.
std::optional<std::filesystem::path> carpeta_aplicaciones();

enum class Registro { Escrita, SinCambios, Fallida };

// Escribe la entrada en `carpeta` (creándola) para ese ejecutable, por un
// archivo temporal y un renombrado, sólo si el contenido cambió; tras escribir,
// lanza update-desktop-database sobre la carpeta sin esperarlo.
Registro registrar_asociaciones_en(const std::filesystem::path& carpeta, std::string_view ejecutable);

// Con el ejecutable en marcha (/proc/self/exe) y la carpeta del usuario. Callada
// ante cualquier fallo. Se llama en su propio hilo al arrancar una primera instancia.
void registrar_asociaciones();

}  // namespace ridazer::plataforma
