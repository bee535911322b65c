#pragma once
// El enrutador: lee una petición por conexión, contesta el preflight CORS,
// aplica las comprobaciones de origen y pasa la conexión a un solo manejador
// elegido por la ruta (sin la consulta), comparada de forma exacta.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plataforma/sockets.h"
#include "remoto/contexto_http.h"
#include "remoto/organo_protocolo_http.h"
#include "remoto/sonda_red.h"

namespace ridazer::remoto {

// Lo que recibe cada manejador de ruta.
struct SolicitudHttp {
    plataforma::SocketTcp& conexion;
    std::string_view texto;  // la petición entera: línea, cabeceras y cuerpo
    PeticionHttp peticion;
    ContextoHttp& ctx;
};

using ManejadorRuta = void (*)(SolicitudHttp&);

// Cómo contesta una ruta cuando rechaza la petición o cuando su servicio aún no existe.
enum class FormaFallo : std::uint8_t {
    Json,                  // {"ok":false,"error":...} con charset=UTF-8
    JsonMinusculas,        // lo mismo con charset=utf-8 (CD, cue, espacialidad)
    JsonMetodos,           // lo mismo en la forma con métodos (circadiano)
    Acuse,                 // el acuse fijo de "/api/comando" (nada se encola)
    NoEncontrado,          // 404 sin cuerpo (imágenes, diagrama)
    LetraNoEncontrada,     // {"encontrada":false}
    AnalisisNoEncontrado,  // {"encontrado":false,"mensaje":...}
    SinRespuesta,          // se cierra la conexión sin contestar (página, flujo de audio)
};

struct Ruta {
    std::string_view ruta;
    ManejadorRuta manejador;
    FormaFallo fallo;
};

// Las 34 rutas exactas.
std::span<const Ruta> tabla_rutas();
const Ruta* buscar_ruta(std::string_view ruta);

// Contesta la forma de fallo dada con el texto dado.
void responder_fallo(plataforma::SocketTcp& conexion, FormaFallo forma, std::string_view texto);
// La forma de fallo de la ruta que atiende `ruta` (404 para las tipografías; la
// página para las demás que no están en la tabla).
FormaFallo forma_fallo_de(std::string_view ruta);

// Los dominios locales tras los que vale el nombre del equipo: los de una red
// de casa o de empresa y el de la VPN de malla (Tailscale: "equipo.<red>.ts.net").
inline constexpr std::string_view DOMINIOS_LOCALES[] = {".local", ".lan", ".home", ".home.arpa", ".internal",
                                                        ".localdomain"};
inline constexpr std::string_view DOMINIO_MALLA = ".ts.net";

// ¿Es `host` (sin puerto, en minúsculas) un nombre de este servidor?
// "localhost", una dirección IP literal (IPv6 entre corchetes), o uno de los
// nombres del equipo solo o seguido de un dominio local, de uno de sus propios
// dominios o de una etiqueta y el dominio de la malla. Nunca el nombre seguido
// de otro dominio: "equipo.sitio-ajeno.example" puede ser de cualquiera y
// apuntar aquí (revinculación de DNS).
bool host_admitido(std::string_view host, const NombresEquipo& nombres);

// Lo que el enrutador sabe de este servidor para admitir una petición.
struct ServidorPropio {
    std::function<std::uint16_t()> puerto;        // puerto local de la conexión (se pide sólo si hace falta)
    std::shared_ptr<const NombresEquipo> nombres;  // nulo: sólo "localhost" y las direcciones
};

// ¿Se admite la petición a `ruta`? Se rechaza:
// - un Host que no admita host_admitido;
// - un Origin que no sea este mismo servidor (el origen del Host al que se
//   envió, o un nombre de bucle local con el puerto propio), "null" incluido:
//   cualquier página lo produce con un marco aislado o una URL data:;
// - en "/api/" (salvo las rutas de imágenes), un Sec-Fetch-Site "cross-site"
//   o "same-site": la etiqueta de imagen de otro sitio no manda Origin.
// Las rutas que vengan después lo heredan: la comprobación es del enrutador.
bool peticion_admitida(std::string_view texto, std::string_view ruta, const ServidorPropio& propio);

// Sirve una conexión: una petición, una respuesta. `buffer` es el del trabajador.
void atender_conexion_http(plataforma::SocketTcp& conexion, ContextoHttp& ctx, std::string& buffer);

}  // namespace ridazer::remoto
