#pragma once
// Lo que el escaneo toma de alrededor de la música: carátula e imagen del
// intérprete por nombres de archivo y carpeta, la carátula incrustada copiada
// a la caché, la historia del álbum de un texto de la carpeta y la letra de
// cada pista (archivo ".lrc" al lado o etiqueta). Todo es "mejor esfuerzo":
// lo que no se puede leer cuenta como ausente y ningún paso informa de error.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lib/sqlite/sqlite.h"

namespace ridazer::biblioteca {

inline constexpr std::string_view CARPETA_CARATULAS = "cache_revista/covers";

// Las rutas que se devuelven son los bytes de la ruta tal cual (un nombre que
// no es UTF-8 sigue nombrando su archivo); sólo al mostrarlas se reemplaza lo
// que no es texto válido.
struct ImagenesCarpeta {
    std::optional<std::string> caratula;
    std::optional<std::string> foto_interprete;
};
ImagenesCarpeta buscar_caratula_carpeta(const std::filesystem::path& carpeta);
// Lo mismo con el listado de la carpeta ya hecho (entradas en su orden).
ImagenesCarpeta buscar_caratula_carpeta(const std::filesystem::path& carpeta,
                                        const std::vector<std::filesystem::directory_entry>& entradas);

// La primera imagen incrustada de los archivos dados (en orden) escrita tal
// cual en `carpeta_cache` / (id del álbum + ".jpg"); devuelve esa ruta, o
// nada. Se escribe en un temporal que se renombra encima, y no se reescribe
// cuando el archivo ya guarda esos mismos bytes.
std::optional<std::string> guardar_caratula_incrustada(const std::string& id_album,
                                                       const std::vector<std::filesystem::path>& archivos,
                                                       const std::filesystem::path& carpeta_cache);

std::optional<std::string> historia_de_carpeta(const std::filesystem::path& carpeta);
std::optional<std::string> historia_de_carpeta(const std::vector<std::filesystem::directory_entry>& entradas);

struct LetraPista {
    std::optional<std::string> ruta_lrc_local;
    std::optional<std::string> letra_original;
    bool lrc_sincronizado = false;
};
// `archivo_audio`: para una pista de hoja CUE, el archivo del disco entero.
// `archivos_carpeta`, si se da, son las rutas (como texto) de los archivos de
// la carpeta del audio según un listado recién hecho: ahorra mirar el disco
// cuando el ".lrc" no está.
LetraPista letra_de_pista(const std::filesystem::path& archivo_audio,
                          const std::optional<std::string>& letra_etiqueta,
                          const std::unordered_set<std::string>* archivos_carpeta = nullptr);

// Ruta del ".lrc" que acompaña a un archivo de audio.
std::filesystem::path ruta_lrc(const std::filesystem::path& archivo_audio);

// Ruta guardada de la carátula de un álbum por intérprete y título (LIKE sin
// distinguir mayúsculas ASCII; intérprete vacío: solo el título), si el
// archivo existe; si no, por el título solo. Nada en cualquier otro caso.
std::optional<std::string> buscar_ruta_caratula(lib::sqlite::Conexion& conexion, std::string_view artista,
                                                std::string_view titulo);

}  // namespace ridazer::biblioteca
