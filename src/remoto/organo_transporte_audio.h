#pragma once
// "/api/comando": el gemelo remoto del canal IPC de la página. Reconoce una
// orden buscando palabras fijas entre comillas en el texto entero de la
// petición, en un orden fijo, la convierte en ComandoCola y la empuja a la cola
// del hilo de la interfaz. Contesta siempre el mismo acuse.
//
// Aquí viven también "/api/cd" (expulsar y el estado del lector óptico),
// "/api/cue" (pre-escucha: tocar, parar o buscar) y "/api/cue_config" (ruteo
// de la pre-escucha): leen sus valores de la petición entera con búsquedas de
// texto, empujan como mucho una orden y contestan siempre un JSON con 200; las
// respuestas dicen lo encolado, no lo ocurrido.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "locucion/configuracion_megafonia.h"
#include "mensajes/cola_comandos.h"
#include "remoto/acceso_biblioteca.h"
#include "remoto/contexto_http.h"

namespace ridazer::remoto {

struct SolicitudHttp;

// Lo que una orden remota puede tocar.
struct EntornoComandoRemoto {
    mensajes::ColaComandos& cola;
    std::atomic<bool>& salida_movil;
    std::atomic<std::uint64_t>& indice_pista;
    AccesoBiblioteca* biblioteca;         // nulo sin biblioteca
    const ServiciosRemotos* servicios;    // nulo sin servicios
    bool par_local;                       // cliente en la red de bucle local
};

// Reconoce y ejecuta la orden contenida en `texto` (la petición entera). No escribe respuesta.
void ejecutar_comando_remoto(std::string_view texto, EntornoComandoRemoto& entorno);

// Una ruta de archivo o carpeta llegada de un cliente que no es de bucle local
// sólo vale si es una pista de la biblioteca o queda, ya resuelta, dentro de
// una carpeta raíz de la música.
bool ruta_remota_permitida(std::string_view ruta, AccesoBiblioteca* biblioteca);

// Texto y alerta de un anuncio rápido por su id: la tabla de la megafonía.
using locucion::anuncio_rapido;
using locucion::AnuncioRapido;
inline constexpr std::string_view VOZ_ANUNCIOS = locucion::VOZ_MEGAFONIA;

}  // namespace ridazer::remoto
