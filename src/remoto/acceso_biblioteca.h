#pragma once
// Lo que el servidor HTTP necesita de la biblioteca, como interfaz pequeña: el
// arranque la rellena con el gestor de la biblioteca. Cada operación toma el
// cerrojo del gestor durante su llamada y devuelve copias: ningún manejador
// tiene el cerrojo mientras escribe en la conexión.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/consultas_catalogo.h"
#include "biblioteca/escaneo/escaneo.h"
#include "biblioteca/gestor_biblioteca_pistas.h"
#include "comun/resultado.h"

namespace ridazer::remoto {

struct ResumenBiblioteca {
    std::string carpeta_musica;     // carpeta de música activa
    std::uint64_t total_pistas = 0;  // pistas de la lista activa (0 si el índice activo no existe)
};

// El principio de la lista activa: sólo esas filas se copian bajo el cerrojo.
struct TramoPistas {
    std::string carpeta_musica;
    std::uint64_t total = 0;  // pistas de toda la lista activa
    std::vector<biblioteca::PistaBiblioteca> pistas;
};

// Las raíces de la música tras una operación sobre ellas.
struct CarpetasMusica {
    std::vector<std::string> carpetas;  // las rutas tal cual (bytes)
    std::uint64_t pistas_nuevas = 0;    // filas de pista escritas por el reescaneo (si lo hubo)
};

class AccesoBiblioteca {
public:
    virtual ~AccesoBiblioteca() = default;
    // Carpeta activa y número de pistas, leídos bajo el candado de la biblioteca.
    virtual ResumenBiblioteca resumen() = 0;
    // Hace activa la carpeta y vuelve a escanear la biblioteca (síncrono, bajo el candado).
    virtual void cambiar_carpeta(const std::string& carpeta) = 0;
    // Carpetas raíz de la música, tal como están guardadas.
    virtual std::vector<std::string> raices_musica() = 0;
    // ¿Es esta ruta (tal cual) el archivo de una pista de la biblioteca?
    virtual bool es_pista(std::string_view ruta) = 0;
    // El archivo de la pista en esa posición de la lista activa (pasada la
    // última, el de la primera); el de una pista CUE es su imagen entera. Nada
    // sin lista activa o con la lista vacía.
    virtual std::optional<std::string> archivo_pista_activa(std::uint64_t posicion) = 0;
    // Ruta del archivo de la primera pista de la lista activa con ese id; nada
    // sin lista activa o si el id no está.
    virtual std::optional<std::string> ruta_de_pista(std::int64_t id) = 0;

    // ---- catálogo
    // Las primeras `tope` pistas de la lista activa, con la carpeta y el total.
    virtual TramoPistas primeras_pistas(std::size_t tope) = 0;
    // Cuántos álbumes daría `albumes()` (sin copiarlos).
    virtual std::size_t contar_albumes() = 0;
    // Los álbumes con sus pistas, en el orden de la biblioteca.
    virtual std::vector<biblioteca::AlbumBiblioteca> albumes() = 0;
    // La carátula guardada para ese intérprete y título.
    virtual std::optional<std::string> ruta_caratula_album(std::string_view artista, std::string_view album) = 0;
    // Intérpretes (sin filtro de género si falta, está vacío o es "Todos").
    virtual std::vector<biblioteca::FichaInterprete> interpretes(const std::optional<std::string>& genero,
                                                                 const std::optional<std::string>& texto) = 0;
    virtual biblioteca::EstadisticasBiblioteca estadisticas() = 0;

    // ---- acciones
    // Reescaneo diferencial de todas las raíces.
    virtual biblioteca::ResumenEscaneo reescanear() = 0;
    // El estado nuevo del favorito, o el texto de error de la biblioteca.
    virtual comun::Resultado<bool> conmutar_favorito_pista(std::int64_t pista_id) = 0;
    virtual comun::Resultado<bool> conmutar_favorito_album(std::string_view album_id) = 0;

    // ---- carpetas de música (la lista resultante; un fallo al guardarla la deja como estaba)
    virtual comun::Resultado<CarpetasMusica> agregar_carpeta_musica(const std::string& ruta) = 0;
    virtual comun::Resultado<CarpetasMusica> eliminar_carpeta_musica(const std::string& ruta) = 0;
    virtual comun::Resultado<CarpetasMusica> restaurar_carpeta_musica_defecto() = 0;
};

}  // namespace ridazer::remoto
