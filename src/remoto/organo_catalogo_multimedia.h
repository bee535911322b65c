#pragma once
// Lo que comparten las rutas del catálogo: los registros JSON que escriben
// ("/api/pistas", "/api/albumes"), las reglas pequeñas que usan dentro de ellos
// (etiqueta de formato, texto de duración) y la lectura de un parámetro de
// texto de la línea de petición.
//
// El JSON es compacto, con las claves en el orden de los campos, los textos
// escapados como pide JSON (comillas, barra invertida y controles; lo demás,
// no ASCII incluido, tal cual) y los enteros en decimal. Los escritores nunca
// fallan: un byte que no es UTF-8 se escribe como U+FFFD.
//
// La respuesta 200 de JSON (`responder_json`) está en organo_protocolo_http.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/gestor_biblioteca_pistas.h"
#include "remoto/acceso_biblioteca.h"

namespace ridazer::remoto {

// Una fila de "/api/pistas".
struct FilaPistaCatalogo {
    std::uint64_t id = 0;  // posición en la lista activa, desde 0
    std::string titulo;
    std::string artista;
    std::string album;
    std::string duracion;  // texto_duracion
    std::string formato;   // etiqueta_formato
    bool activo = false;   // la posición es el índice compartido de la pista activa
    std::int64_t pista_id = 0;
    bool favorito = false;
};

// La respuesta entera de "/api/pistas".
struct RespuestaPistas {
    std::string carpeta;
    std::uint64_t total = 0;
    std::vector<FilaPistaCatalogo> pistas;
};

// Una pista dentro de un álbum del catálogo.
struct PistaCatalogo {
    std::int64_t id = 0;  // id de la base; se escribe también como "db_id"
    std::string ruta_archivo;
    std::string titulo;
    std::string artista;
    std::string album;
    std::string duracion;
    std::string formato;
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
    bool activo = false;
    std::optional<std::string> letra_original;  // sin letra, la clave no aparece
    std::optional<std::string> letra_espanol;
    bool lrc_sincronizado = false;
    bool favorito = false;
};

// Un álbum de "/api/albumes".
struct AlbumCatalogo {
    std::string id;  // clave del álbum: intérprete, "___", título
    std::string titulo;
    std::string artista;
    std::optional<std::string> genero;
    std::optional<std::int32_t> anio;
    std::optional<std::string> caratula;
    std::string historia;
    std::vector<PistaCatalogo> pistas;  // "total_pistas" es su número
    bool favorito = false;
};

// La respuesta entera de "/api/albumes".
struct RespuestaAlbumes {
    std::uint64_t total_albumes = 0;  // todos los de la biblioteca, haya o no límite
    std::vector<AlbumCatalogo> albumes;
};

// Cuerpos que se mandan cuando un registro no se puede escribir.
inline constexpr std::string_view RESPALDO_PISTAS = R"({"carpeta":"","total":0,"pistas":[]})";
inline constexpr std::string_view RESPALDO_ALBUMES = R"({"total_albumes":0,"albumes":[]})";
inline constexpr std::string_view RESPALDO_INTERPRETES = "[]";
inline constexpr std::string_view RESPALDO_ESTADISTICAS = "{}";

// Cada uno añade su objeto al final de `salida`.
void escribir_fila_pista(const FilaPistaCatalogo& fila, std::string& salida);
void escribir_respuesta_pistas(const RespuestaPistas& respuesta, std::string& salida);
void escribir_pista_catalogo(const PistaCatalogo& pista, std::string& salida);
void escribir_album_catalogo(const AlbumCatalogo& album, std::string& salida);
void escribir_respuesta_albumes(const RespuestaAlbumes& respuesta, std::string& salida);

std::string texto_respuesta_pistas(const RespuestaPistas& respuesta);
std::string texto_respuesta_albumes(const RespuestaAlbumes& respuesta);

// "FLAC 44kHz / 16-bit", o "SACD DSD (1-bit)" para .dsf y .dff. Sin extensión
// legible en el nombre del archivo, "FLAC".
std::string etiqueta_formato(std::string_view ruta, std::uint32_t frecuencia, std::uint32_t bits);

// Minutos enteros (sin horas aparte), ':' y segundos con dos cifras: 3725 → "62:05".
// Cero, negativo o no numérico: "0:00". Los segundos saturan en 2^64 - 1.
std::string texto_duracion(double segundos);
// Lo mismo con los segundos acotados a 0 … 4.294.967.295 (pistas de un álbum).
std::string texto_duracion_acotada(double segundos);

// ---- Registros armados desde la biblioteca --------------------------------

// Filas que da "/api/pistas" como mucho.
inline constexpr std::size_t TOPE_FILAS_PISTAS = 120;

// La fila de la pista en `posicion` de la lista activa. El formato de una pista
// de hoja CUE sale de la extensión de su archivo de verdad.
FilaPistaCatalogo fila_pista_catalogo(const biblioteca::PistaBiblioteca& pista, std::uint64_t posicion,
                                      std::uint64_t indice_activo);
// Una pista dentro de un álbum; "activo" siempre es false (una respuesta
// guardada no puede seguir a la pista que suena) y las letras no van.
PistaCatalogo pista_catalogo(const biblioteca::PistaBiblioteca& pista);
// Un álbum del catálogo: la carátula guardada o la del archivo de caché de
// carátulas (sólo se mira si existe), y la historia o la de por omisión.
AlbumCatalogo album_catalogo(const biblioteca::AlbumBiblioteca& album);

// "/api/caratula?artista=…&album=…", cada texto codificado con a_hexadecimal.
std::string url_caratula(std::string_view artista, std::string_view titulo);
// "Álbum <título> de <intérprete>."
std::string historia_por_omision(std::string_view titulo, std::string_view artista);
// "cache_revista/covers/<clave del intérprete>_<clave del título>.jpg", relativa
// a la carpeta de trabajo.
std::filesystem::path archivo_caratula_cache(std::string_view artista, std::string_view titulo);

// El límite de "/api/albumes": las cifras que siguen a la primera "limite=" de
// la petición. Nada sin la clave, sin cifras o si el número no cabe en 64 bits.
std::optional<std::uint64_t> limite_albumes(std::string_view peticion);

// Los cuerpos enteros de "/api/pistas" y "/api/albumes".
std::string texto_pistas_catalogo(const TramoPistas& tramo, std::uint64_t indice_activo);
std::string texto_catalogo_albumes(const std::vector<biblioteca::AlbumBiblioteca>& albumes,
                                   std::optional<std::uint64_t> limite);

// ---- Lectura de las peticiones de acciones --------------------------------

// El id de "/api/like_pista": de la consulta (el último par "id" decide; un
// valor que no es un entero de 64 bits con signo lo borra) o, si la consulta
// no da ninguno, del número entero "id" de un cuerpo JSON objeto.
std::optional<std::int64_t> id_pista_de_peticion(std::string_view peticion);
// El id de "/api/like_album": el primer par "id" de la consulta, tal cual, o el
// texto "id" de un cuerpo JSON objeto.
std::optional<std::string> id_album_de_peticion(std::string_view peticion);
// El texto "ruta" de un cuerpo JSON objeto (tal cual, también vacío).
std::optional<std::string> ruta_de_cuerpo(std::string_view peticion);

// El tipo de una imagen por sus primeros bytes (PNG, WebP, JPEG) o, si no se
// reconocen, por el final de su nombre sin distinguir mayúsculas (".png",
// ".webp"); si tampoco, "image/jpeg".
std::string_view tipo_imagen(std::string_view primeros_bytes, std::string_view nombre);

}  // namespace ridazer::remoto
