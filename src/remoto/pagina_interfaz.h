#pragma once
// La página y las hojas de estilo servidas por HTTP, y la inyección del puerto
// y del resumen inicial de la biblioteca en el texto de la página.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enriquecedor/direcciones_web.h"
#include "plataforma/sockets.h"
#include "remoto/acceso_biblioteca.h"

namespace ridazer::remoto {

struct SolicitudHttp;

// Marca que la página lleva al principio de su guion principal.
inline constexpr std::string_view MARCA_INYECCION = "/* __INYECCION_BIBLIOTECA_NATIVA__ */";
// Archivo que, si existe en la carpeta de trabajo, sustituye a la página incrustada.
inline constexpr std::string_view ARCHIVO_PAGINA = "interfaz_escritorio/index.html";
inline constexpr std::string_view CARPETA_ESTILOS = "interfaz_escritorio";
// Tamaños máximos de lo que se lee de la carpeta de trabajo: una página mayor
// deja la incrustada; una hoja mayor no se sirve. Sólo archivos regulares.
inline constexpr std::size_t TOPE_PAGINA = 16u << 20;
inline constexpr std::size_t TOPE_HOJA_ESTILO = 4u << 20;

// {"directorio_raiz":...,"total_pistas":N} sin espacios y seguro dentro de un
// <script> ('<' como \u003c); "{}" sin biblioteca.
std::string texto_biblioteca_inicial(const std::optional<ResumenBiblioteca>& resumen);
// "window.PUERTO_RIDAZER_NATIVO = <puerto>;\n<sangría>window.BIBLIOTECA_INICIAL = <json>;"
// y, cuando se dan, "\n<sangría>" y las `direcciones` de texto_direcciones_pagina.
std::string texto_inyeccion(std::uint16_t puerto, std::string_view biblioteca_inicial,
                            std::string_view sangria = "", std::string_view direcciones = "");
// Las direcciones de servicios de fuera que la página llama por su cuenta
// (traductor, MyMemory, radios, iTunes y las dos Wikipedias) como asignaciones
// seguras dentro de un <script>, en este orden: "window.URL_TRADUCTOR_NATIVO = \"…\";
// window.URL_MYMEMORY_NATIVO = \"…\"; window.URL_RADIOS_NATIVO = \"…\";
// window.URL_ITUNES_NATIVO = \"…\"; window.URL_WIKIPEDIA_ES_NATIVO = \"…\";
// window.URL_WIKIPEDIA_EN_NATIVO = \"…\";"
std::string texto_direcciones_pagina(const enriquecedor::DireccionesWeb& d);
// Lo mismo con las direcciones del entorno (leídas una vez).
const std::string& texto_direcciones_pagina_entorno();
// Sustituye cada aparición de la marca, de izquierda a derecha y sin solaparse.
std::string inyectar_en_pagina(std::string_view pagina, std::string_view inyeccion);
// Lo mismo sin copiar: añade a `partes` los trozos de la página y la inyección
// en lugar de cada marca; devuelve el largo total.
std::size_t partir_en_marcas(std::string_view pagina, std::string_view inyeccion,
                             std::vector<std::string_view>& partes);

// La ruta de la página: el archivo de la carpeta de trabajo si es un archivo
// regular de hasta TOPE_PAGINA bytes y se lee entero como UTF-8, si no la
// incrustada, con la inyección en lugar de cada marca.
void servir_interfaz(SolicitudHttp& s);
// Hojas de estilo de la carpeta de la interfaz; false (sin escribir nada) si no hay archivo.
bool servir_css(plataforma::SocketTcp& conexion, std::string_view ruta);

}  // namespace ridazer::remoto
