#pragma once
// Las tipografías de la página (Inter y JetBrains Mono), servidas por este
// mismo servidor desde los archivos que instalan los paquetes fonts-inter y
// fonts-jetbrains-mono: la página no pide nada a un servicio de fuera y se ve
// igual en un teléfono sin internet.
//
// Sólo se sirve lo que nombra la lista fija de abajo, comparando la ruta
// entera: nada de la petición llega al sistema de archivos.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ridazer::remoto {

struct SolicitudHttp;

// Prefijo de las rutas de las tipografías.
inline constexpr std::string_view PREFIJO_FUENTES = "/fuentes/";
// La hoja con las reglas @font-face que la página enlaza.
inline constexpr std::string_view RUTA_HOJA_FUENTES = "/fuentes/tipografias.css";

struct FuenteWeb {
    std::string_view familia;  // el nombre que usan las hojas de la página
    std::uint16_t peso;        // font-weight
    std::string_view archivo;  // nombre en la ruta: PREFIJO_FUENTES + archivo
    std::string_view carpeta;  // donde el paquete instala el archivo
    std::string_view tipo;     // Content-Type
    std::string_view formato;  // format() de la regla @font-face
};

// Inter en 300, 400, 500, 600 y 700; JetBrains Mono en 400, 500 y 700.
std::span<const FuenteWeb> fuentes_web();
// El archivo instalado: la carpeta del paquete y el nombre.
std::string ruta_instalada(const FuenteWeb& f);
// La fuente que sirve esa ruta, o nada.
const FuenteWeb* buscar_fuente_web(std::string_view ruta);
// Las reglas @font-face de todas, con font-display: swap.
std::string hoja_fuentes_web();

// ¿Es una ruta de las tipografías (la hoja, una fuente o una que no existe)?
bool es_ruta_fuentes(std::string_view ruta);
// Contesta la hoja o la fuente pedida (en caché un día, como las imágenes), o
// 404 si la ruta no está en la lista o su archivo no está instalado.
void servir_fuentes(SolicitudHttp& s);

}  // namespace ridazer::remoto
