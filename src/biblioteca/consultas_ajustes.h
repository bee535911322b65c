#pragma once
// Escrituras pequeñas que mueve el usuario: favoritos de álbum y de pista, el
// almacén de ajustes clave-valor y la lista de carpetas de música. Quien llama
// tiene tomado el cerrojo de la base.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/base_datos_biblioteca.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {

inline constexpr const char* CLAVE_CARPETAS_MUSICA = "carpetas_musica_json";
inline constexpr const char* CLAVE_DIRECTORIO_CANCIONERO = "directorio_cancionero";

// Alterna el favorito y devuelve el estado nuevo (true = favorito). Un id que
// no existe es un fallo ("Error actualizando favorito de album: …").
comun::Resultado<bool> actualizar_favorito_album(BaseDatosBiblioteca& bd, std::string_view album_id);
comun::Resultado<bool> actualizar_favorito_pista(BaseDatosBiblioteca& bd, std::int64_t pista_id);

// Inserta o reemplaza ("Error fijando configuración <clave>: …").
comun::ResultadoVacio guardar_configuracion(BaseDatosBiblioteca& bd, std::string_view clave, std::string_view valor);
// Nada si no está o no se puede leer.
std::optional<std::string> leer_configuracion(BaseDatosBiblioteca& bd, std::string_view clave);

// Guarda la lista como arreglo JSON de textos; un fallo deja guardada la
// anterior y se devuelve ("Error fijando configuración carpetas_musica_json: …").
// Los bytes de cada ruta vuelven exactos: una que no es UTF-8 válido va como
// NUL seguido de la ruta con esos bytes (y cada '%') escritos "%XX".
comun::ResultadoVacio guardar_carpetas_musica(BaseDatosBiblioteca& bd,
                                              const std::vector<std::filesystem::path>& carpetas);
// La lista guardada tal cual; un arreglo vacío es una lista vacía (el usuario
// quitó la última carpeta). Nada si no hay lista o no es un arreglo JSON de
// textos. El único lector de "carpetas_musica_json".
std::optional<std::vector<std::filesystem::path>> leer_carpetas_musica(BaseDatosBiblioteca& bd);
// La lista guardada, o sólo la carpeta de música por omisión cuando no hay
// una lista legible.
std::vector<std::filesystem::path> cargar_carpetas_musica(BaseDatosBiblioteca& bd);

// XDG_MUSIC_DIR de $XDG_CONFIG_HOME/user-dirs.dirs (o ~/.config), si no
// $HOME/Music; sin HOME, la carpeta personal de la cuenta, y si tampoco,
// "Music" relativa.
std::filesystem::path carpeta_musica_predeterminada();

}  // namespace ridazer::biblioteca
