#pragma once
// Lo que las rutas del cancionero necesitan del gestor de la biblioteca, como
// interfaz pequeña: el arranque la rellena sobre el gestor compartido. Cada
// operación toma los cerrojos que le tocan (gestor, luego base) y las listas y
// resúmenes llegan ya en su forma JSON.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "comun/resultado.h"

namespace ridazer::remoto {

// Una hoja llegada de la página, ya con sus valores por omisión.
struct HojaRecibida {
    std::optional<std::int64_t> id;        // ausente o < 1: hoja nueva
    std::optional<std::int64_t> pista_id;  // ausente: sin pista (al actualizar, la que tenía)
    std::string titulo;
    std::string artista;
    std::optional<std::string> tonalidad;
    std::string afinacion;
    std::string formato;  // tal como llegó: el archivo lo escribe así, la fila normalizado
    std::string contenido;
};

struct CarpetaCancionero {
    std::string ruta;  // como texto (U+FFFD donde no es UTF-8)
    std::uint64_t total_canciones = 0;
};

struct EscaneoCancionero {
    nlohmann::json resumen;    // el resultado del escaneo
    nlohmann::json canciones;  // todas las hojas tras él
};

class AccesoCancionero {
public:
    virtual ~AccesoCancionero() = default;
    // Las hojas (con filtro, las que lo contienen en título o artista) como
    // arreglo JSON, la más nueva primero.
    virtual nlohmann::json listar(const std::optional<std::string>& filtro) = 0;
    // La carpeta del cancionero y cuántas hojas hay.
    virtual CarpetaCancionero carpeta() = 0;
    // Cambia la carpeta, la guarda y la importa; devuelve el resumen, o el
    // error si la ruta no sirve como carpeta (la de antes sigue).
    virtual comun::Resultado<nlohmann::json> cambiar_carpeta(const std::string& ruta) = 0;
    // Guarda la fila, copia la hoja a la letra de su pista si la tiene y escribe
    // el archivo de la hoja. El id guardado, o nada si la fila no se guardó.
    virtual std::optional<std::int64_t> guardar(const HojaRecibida& hoja) = 0;
    // false si la base falló (un id sin fila no es un fallo).
    virtual bool eliminar(std::int64_t id) = 0;
    virtual EscaneoCancionero escanear() = 0;
    // La carpeta del cancionero tal cual (bytes de la ruta).
    virtual std::string directorio() = 0;
};

}  // namespace ridazer::remoto
