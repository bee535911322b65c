#pragma once
// Metadatos de un archivo de audio: etiquetas y propiedades del flujo, con los
// huecos rellenados desde una hoja CUE de la carpeta, el nombre del archivo,
// los nombres de las carpetas superiores y unos valores fijos. Nunca falla.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/parser_cue.h"

namespace ridazer::biblioteca {

inline constexpr std::string_view ARTISTA_DESCONOCIDO = "Artista Desconocido";
inline constexpr std::string_view ALBUM_DESCONOCIDO = "Álbum Desconocido";
inline constexpr double DURACION_POR_DEFECTO_S = 210.0;

struct MetadatosExtraidos {
    std::string artista;
    std::string artista_album;
    std::string titulo;
    std::string album;
    std::string fecha;
    std::string genero;
    std::string formato;
    std::optional<std::string> letra;
    std::optional<std::string> tonalidad;
    std::optional<int32_t> anio;
    std::optional<float> ganancia_pista_db;
    std::optional<float> pico_pista;
    std::optional<float> ganancia_album_db;
    std::optional<float> pico_album;
    std::optional<float> bpm;
    double duracion_segundos = 0.0;
    uint32_t numero_pista = 0;
    uint32_t numero_disco = 0;
    uint32_t sample_rate = 44100;
    uint32_t bits_per_sample = 16;
    uint16_t canales = 0;
    bool sin_perdida = false;
};

// Siempre devuelve un registro completo: `artista` y `album` nunca vacíos,
// `duracion_segundos` positiva. Solo lee cabeceras y metadatos.
MetadatosExtraidos extraer_metadatos(const std::filesystem::path& ruta);

// Las hojas ".cue" de la carpeta de un archivo, ya listadas (en el orden del
// listado), con su resumen leído a lo sumo una vez: el escaneo da la misma a
// todos los archivos de una carpeta, así un archivo sin etiquetas no vuelve a
// listar la carpeta.
class HojasCarpeta {
public:
    explicit HojasCarpeta(std::vector<std::filesystem::path> hojas) : hojas_(std::move(hojas)) {}
    const std::optional<InfoCueCarpeta>& resumen();

private:
    std::vector<std::filesystem::path> hojas_;
    std::optional<std::optional<InfoCueCarpeta>> resumen_;
};

// Lo mismo, y además si el archivo puede llevar una imagen incrustada: falso
// solo cuando se leyó su contenedor y no guarda ninguna (así el escaneo no
// vuelve a abrirlo para buscarla). `hojas`, si se da, son las de la carpeta
// del archivo; si no, se lista la carpeta. `mtime`, si se da, recibe la hora
// de modificación del archivo (segundos desde 1970, 0 si es anterior) cuando
// la lectura la supo del archivo abierto; si no, queda vacía.
MetadatosExtraidos extraer_metadatos(const std::filesystem::path& ruta, bool& puede_tener_caratula,
                                     HojasCarpeta* hojas = nullptr, std::optional<int64_t>* mtime = nullptr);

// Los bytes de la imagen incrustada (del tipo que sea, tal cual), o nada.
std::optional<std::vector<uint8_t>> extraer_caratula_incrustada(const std::filesystem::path& ruta);

// Aplica una etiqueta: `clave` ya en minúsculas, `valor` tal como viene.
void mapear_etiqueta(MetadatosExtraidos& m, std::string_view clave, std::string_view valor);

// Pruebas de nombres de carpeta y limpieza del nombre de un intérprete.
bool es_carpeta_generica(std::string_view nombre);
bool es_carpeta_disco(std::string_view nombre);
std::string limpiar_nombre_artista(std::string_view nombre);

}  // namespace ridazer::biblioteca
