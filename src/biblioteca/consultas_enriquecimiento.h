#pragma once
// Lo que usan el enriquecedor, las letras, el análisis y el cancionero sobre la
// base: listas de pendientes, datos de intérprete, letras de una pista, el
// análisis musical guardado y dos búsquedas de una fila del cancionero.
// Quien llama toma el cerrojo de la base en cada llamada.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/base_datos_biblioteca.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {

struct PistaPendiente {
    std::int64_t id = 0;
    std::string interprete;
    std::string album;
    std::string titulo;
    std::string ruta_archivo;
    double duracion_segundos = 0.0;
};

struct AlbumPendiente {
    std::string id;
    std::string interprete;
    std::string titulo;
    std::optional<std::string> ruta_caratula;
};

struct InterpretePendiente {
    std::string id;
    std::string nombre;
};

struct AnalisisMusical {
    std::int64_t pista_id = 0;
    double bpm = 0.0;
    std::optional<std::string> tonalidad;
    std::string compas;
    bool es_instrumental = false;
    std::optional<std::string> acordes_json;    // lista de AcordePaso tal como llegó
    std::optional<std::string> secciones_json;  // lista de SeccionPaso tal como llegó
    std::int64_t actualizado_timestamp = 0;
};

struct CancionGuardada {
    std::int64_t id = 0;
    std::optional<std::int64_t> mtime_archivo;
};

// Sin orden fijo; como mucho `limite` filas. Un fallo da una lista vacía.
std::vector<PistaPendiente> pistas_pendientes(BaseDatosBiblioteca& bd, std::int64_t limite);
std::vector<AlbumPendiente> albumes_pendientes(BaseDatosBiblioteca& bd, std::int64_t limite);
std::vector<InterpretePendiente> interpretes_pendientes(BaseDatosBiblioteca& bd, std::int64_t limite);

// Un dato ausente deja el guardado; uno presente (aunque vacío) lo reemplaza.
comun::ResultadoVacio actualizar_interprete(BaseDatosBiblioteca& bd, std::string_view interprete_id,
                                            const std::optional<std::string>& foto_local,
                                            const std::optional<std::string>& biografia,
                                            const std::optional<std::string>& pais);

// La ruta de una pista del álbum (la de menor disco y número), o nada.
std::optional<std::string> primera_pista_album(BaseDatosBiblioteca& bd, std::string_view album_id);

// Reemplaza la letra, la española sólo si llega, y marca la pista como enriquecida.
comun::ResultadoVacio guardar_letra_pista(BaseDatosBiblioteca& bd, std::int64_t pista_id, std::string_view letra,
                                          const std::optional<std::string>& letra_espanol, bool sincronizada);

// Inserta o reemplaza entero el análisis de la pista, con la hora actual.
comun::ResultadoVacio guardar_analisis_musical(BaseDatosBiblioteca& bd, std::int64_t pista_id, double bpm,
                                               const std::optional<std::string>& tonalidad, std::string_view compas,
                                               bool es_instrumental, const std::optional<std::string>& acordes_json,
                                               const std::optional<std::string>& secciones_json);
std::optional<AnalisisMusical> leer_analisis_musical(BaseDatosBiblioteca& bd, std::int64_t pista_id);

// La entrada del cancionero por su archivo, o por título y artista sin mirar
// mayúsculas (ASCII).
std::optional<CancionGuardada> consultar_id_mtime_cancion(BaseDatosBiblioteca& bd, std::string_view ruta_hoja,
                                                          std::string_view titulo, std::string_view artista);
// Una pista cuyo título encaja con el patrón LIKE dado (mayúsculas ASCII plegadas, como las
// pliega LIKE); una barra invertida escapa un "%" o un "_" que deben ser letras.
std::optional<std::int64_t> consultar_id_pista_por_titulo(BaseDatosBiblioteca& bd, std::string_view patron);

}  // namespace ridazer::biblioteca
