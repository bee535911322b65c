#pragma once
// Los registros en memoria del gestor de la biblioteca (la pista que recorre
// el reproductor, el álbum con sus pistas, la lista con nombre) y las dos
// consultas de filas de pista que también usan el precargador (pistas CUE) y
// las letras.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "biblioteca/base_datos_biblioteca.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {

// Una pista de la lista activa. Campos en el orden en que los visita su forma
// JSON. Para una pista de hoja CUE `ruta_archivo` lleva la forma "…#cue_NN".
// La ruta se guarda como su texto (los bytes de la ruta): un
// std::filesystem::path por pista parte y reserva cada componente en cada
// copia, y la lista y la caché de álbumes copian decenas de miles.
struct PistaBiblioteca {
    std::int64_t id = 0;
    std::string ruta_archivo;
    std::string titulo;
    std::string artista;
    std::string album;
    std::uint32_t numero_pista = 0;
    double duracion_segundos = 0.0;
    double offset_segundos = 0.0;
    std::uint32_t sample_rate = 0;  // 0 cuando no se conoce
    std::uint32_t bits_per_sample = 0;
    std::string formato;
    std::optional<std::string> letra_original;
    std::optional<std::string> letra_espanol;
    bool lrc_sincronizado = false;
    bool favorito = false;

    friend bool operator==(const PistaBiblioteca&, const PistaBiblioteca&) = default;
};

// Un álbum de la caché con las pistas que le tocan, en el orden de la consulta
// de pistas.
struct AlbumBiblioteca {
    std::string id;  // slug del intérprete, "___", slug del título
    std::string titulo;
    std::string artista;
    std::optional<std::int32_t> anio;
    std::optional<std::string> genero;
    std::uint64_t total_pistas = 0;
    std::optional<std::string> ruta_caratula;
    std::optional<std::string> historia;
    std::vector<PistaBiblioteca> pistas;
    bool favorito = false;

    friend bool operator==(const AlbumBiblioteca&, const AlbumBiblioteca&) = default;
};

// Una lista de pistas con nombre; el gestor tiene exactamente una.
inline constexpr const char* NOMBRE_BIBLIOTECA_PRINCIPAL = "Biblioteca Principal";

struct Biblioteca {
    std::string nombre;
    std::vector<PistaBiblioteca> pistas;  // orden del reproductor
};

// Resultado de una sincronización de la carpeta del cancionero.
struct ResultadoEscaneo {
    std::string ruta_carpeta;  // vacía cuando la sincronización falló
    std::uint64_t archivos_escaneados = 0;
    std::uint64_t canciones_nuevas = 0;
    std::uint64_t canciones_actualizadas = 0;
    std::uint64_t canciones_sin_cambios = 0;
    std::uint64_t errores = 0;
    std::uint64_t total_en_biblioteca = 0;

    friend bool operator==(const ResultadoEscaneo&, const ResultadoEscaneo&) = default;
};

// La fila de `pista_por_id` y `pistas_para_reproductor`: 19 columnas leídas por
// posición en este orden.
struct FilaPista {
    std::int64_t id = 0;
    std::string album_id;
    std::string interprete_id;
    std::string interprete_nombre;
    std::string album_titulo;
    std::string titulo;
    std::uint32_t numero_pista = 0;
    std::uint32_t numero_disco = 0;
    double duracion_segundos = 0.0;
    double offset_segundos = 0.0;
    std::string ruta_archivo;
    std::string formato;
    std::uint32_t sample_rate = 0;
    std::uint32_t bit_depth = 0;
    std::optional<std::string> ruta_lrc_local;
    std::optional<std::string> letra_original;
    std::optional<std::string> letra_espanol;
    bool lrc_sincronizado = false;
    bool favorito = false;

    friend bool operator==(const FilaPista&, const FilaPista&) = default;
};

// La pista en memoria de una fila (sin album_id, interprete_id, numero_disco
// ni ruta_lrc_local).
PistaBiblioteca convertir_fila_pista(const FilaPista& fila);
PistaBiblioteca convertir_fila_pista(FilaPista&& fila);

// Las dos consultas de filas de pista. Quien llama tiene tomado el cerrojo de
// la base. Sólo salen pistas con su álbum y su intérprete (uniones internas).
//
// Una fila con NULL, un tipo distinto o texto que no es UTF-8 en una columna
// obligatoria, o un número de 32 bits sin signo fuera de rango, es ilegible.
// `favorito` es cierto sólo si vale el entero 1; `lrc_sincronizado`, si no es 0.

// Nada si no hay fila, si el paso falla o si la fila es ilegible. Errores:
// "Error preparando consulta pista por id: …", "Error consultando pista por id: …".
comun::Resultado<std::optional<FilaPista>> pista_por_id(BaseDatosBiblioteca& bd, std::int64_t pista_id);

// Todas las pistas en el orden del reproductor: intérprete (sin mayúsculas),
// año, título del álbum (sin mayúsculas), disco, número, id. Una fila ilegible
// se salta; un fallo a mitad termina la lista con lo leído. Errores:
// "Error preparando consulta pistas para reproductor: …",
// "Error ejecutando consulta pistas para reproductor: …".
comun::Resultado<std::vector<FilaPista>> pistas_para_reproductor(BaseDatosBiblioteca& bd);

}  // namespace ridazer::biblioteca
