#pragma once
// Lo que el servidor HTTP necesita de la biblioteca, como interfaz pequeña: el
// arranque la rellena con el gestor de la biblioteca (bajo su mutex). Las rutas
// cuyo dueño de datos falta responden su forma de fallo.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::remoto {

struct ResumenBiblioteca {
    std::string carpeta_musica;     // carpeta de música activa
    std::uint64_t total_pistas = 0;  // pistas de la lista activa (0 si el índice activo no existe)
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
};

}  // namespace ridazer::remoto
