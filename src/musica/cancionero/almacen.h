#pragma once
// El cancionero guardado: las hojas de acordes de la tabla
// "tablaturas_canciones" de la base de la biblioteca. Listado con filtro (que
// siembra tres hojas de muestra en una tabla vacía), guardado (inserción o
// actualización), borrado y la forma JSON de una hoja.
//
// Quien llama tiene tomado el cerrojo de la base durante cada llamada.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "comun/resultado.h"

namespace ridazer::biblioteca {
struct BaseDatosBiblioteca;
}

namespace ridazer::musica {

struct TablaturaCancion {
    std::int64_t id = 0;
    std::optional<std::int64_t> pista_id;  // pista de la biblioteca a la que pertenece
    std::string titulo;
    std::string artista;
    std::optional<std::string> tonalidad_original;
    std::string afinacion_instrumento = "E A D G B E";
    std::string formato = "lacuerda_txt";  // "chordpro", "raw_tab" o "lacuerda_txt"
    std::string contenido_cifrado;
    std::string fuente = "usuario";  // "usuario_pro", "archivo_local", "rezoduz_aroravo"
    std::optional<std::string> ruta_archivo_origen;  // los bytes de la ruta, tal cual
    std::optional<std::int64_t> mtime_archivo;       // segundos desde 1970 al importarla
};

// Lo que se guarda de una hoja; `id` ausente o menor que 1 inserta una fila.
struct HojaAGuardar {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> pista_id;  // ausente al actualizar: se queda el guardado
    std::string titulo;
    std::string artista;
    std::optional<std::string> tonalidad_original;  // ausente: se borra
    std::string afinacion_instrumento;
    std::string formato;
    std::string contenido_cifrado;
    std::optional<std::string> ruta_archivo_origen;  // ausente al actualizar: se queda
    std::optional<std::int64_t> mtime_archivo;       // ausente al actualizar: se queda
    std::optional<std::string> fuente;               // ausente: "usuario_pro"
};

// Todas las hojas, la más nueva primero; con filtro (recortado y en
// minúsculas; vacío no filtra), las que lo contienen en el título o en el
// artista. Una tabla vacía recibe antes las tres muestras. Nunca falla: un
// fallo da la lista leída hasta él (o vacía).
std::vector<TablaturaCancion> listar_cancionero(biblioteca::BaseDatosBiblioteca& bd,
                                                const std::optional<std::string>& filtro);

// "chordpro", "raw_tab" y "lacuerda_txt" pasan; cualquier otro valor (también
// "markdown_tab", que la tabla no admite) se guarda como "lacuerda_txt".
std::string normalizar_formato(std::string_view formato);

// Inserta o actualiza y devuelve el id de la fila guardada. Un id que ya no
// tiene fila inserta una nueva (y devuelve su id). Errores:
// "Error actualizando cancionero: …", "Error insertando en cancionero: …".
comun::Resultado<std::int64_t> guardar_en_cancionero(biblioteca::BaseDatosBiblioteca& bd, const HojaAGuardar& hoja);

// Borra la fila (ninguna si el id no existe). Error: "Error eliminando del cancionero: …".
comun::ResultadoVacio eliminar_del_cancionero(biblioteca::BaseDatosBiblioteca& bd, std::int64_t id);

// Número de filas; nada si no se puede leer.
std::optional<std::uint64_t> contar_cancionero(biblioteca::BaseDatosBiblioteca& bd);

// Un objeto con las once claves (ordenadas al escribirse); los opcionales
// ausentes como null.
nlohmann::json serializar_tablatura(const TablaturaCancion& hoja);
nlohmann::json serializar_cancionero(const std::vector<TablaturaCancion>& hojas);

}  // namespace ridazer::musica
