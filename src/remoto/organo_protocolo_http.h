#pragma once
// Lectura y análisis de una petición HTTP/1.1, las funciones de texto que usan
// los manejadores de rutas y las formas de respuesta del servidor.
//
// Una conexión lleva una sola petición. El bloque de cabeceras cabe en 16.384
// bytes; el cuerpo anunciado con Content-Length se lee entero hasta un tope, y
// la petición entera tiene un plazo: un cliente lento no retiene a un trabajador.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comun/texto_url.h"
#include "plataforma/sockets.h"

namespace ridazer::remoto {

// Tamaño de la petición que se lee sin más (línea, cabeceras y cuerpo pequeño).
inline constexpr std::size_t TAMANO_PETICION = 16384;
// Tope del cuerpo anunciado: uno mayor no se lee y la petición se rechaza.
inline constexpr std::size_t TOPE_CUERPO = 1u << 20;
inline constexpr std::chrono::milliseconds PLAZO_RECEPCION{1500};
inline constexpr std::chrono::milliseconds PLAZO_ENVIO{5000};
// Plazo de la petición entera, desde que el trabajador toma la conexión.
inline constexpr std::chrono::milliseconds PLAZO_PETICION{8000};

// Cuatro vistas dentro del texto de la petición (válidas mientras viva).
struct PeticionHttp {
    std::string_view metodo;    // primer token de la línea de petición
    std::string_view objetivo;  // segundo token: ruta y consulta
    std::string_view ruta;      // objetivo antes del primer '?'
    std::string_view cuerpo;    // tras el primer CR LF CR LF, o vacío
};

// ---- Lectura -------------------------------------------------------------

enum class Completitud {
    Falta,      // hay que recibir más
    Completa,   // la petición está entera
    Cortar,     // se deja de leer con lo recibido (Content-Length ilegible)
    CabecerasCortadas,  // el búfer se llenó antes del fin de las cabeceras: no se enruta
    Excesiva,   // el cuerpo anunciado pasa del tope
};
struct EstadoLectura {
    Completitud estado = Completitud::Falta;
    // Bytes que hacen falta en total, cuando ya se conocen (cabeceras + cuerpo).
    std::size_t total_esperado = 0;
};
// Decide, con lo recibido hasta ahora, si la petición está completa. Pura.
EstadoLectura evaluar_lectura(std::string_view recibido);

struct LecturaPeticion {
    std::size_t bytes = 0;   // recibidos (0: nada llegó)
    bool excesiva = false;   // el cuerpo anunciado pasa de TOPE_CUERPO
    bool cabeceras_cortadas = false;  // TAMANO_PETICION bytes sin el fin de las cabeceras
    bool fin_del_par = false;  // el cliente cerró su lado (fin del flujo) antes de completarla
};
// Lee una petición en `buffer` (se pone a cero y crece sólo para un cuerpo
// grande). Nunca falla: un error, el fin del flujo, el plazo de recepción entre
// paquetes o el plazo total terminan la lectura con lo recibido.
LecturaPeticion leer_peticion_http(plataforma::SocketTcp& conexion, std::string& buffer,
                                   std::chrono::milliseconds plazo_total = PLAZO_PETICION);

// Nada si los bytes no son UTF-8 o la línea de petición tiene menos de dos tokens.
std::optional<PeticionHttp> parsear_linea_peticion(std::string_view recibido);

// ---- Funciones de texto ---------------------------------------------------

// Decodifica '%XX' y '+' (espacio); las secuencias no UTF-8 salen como U+FFFD.
std::string decodificar_url(std::string_view texto);
// Lo mismo, byte a byte y sin reemplazos: para rutas de archivo, que en Linux
// son bytes y no siempre UTF-8.
std::string decodificar_url_bytes(std::string_view texto);
// Valor de consulta de una clave ("ruta=", "seek=", …) en la petición entera:
// el texto que sigue a la primera aparición de la clave, hasta el primer '&'
// tras ella; sin '&', hasta el primer espacio (el que precede a la versión del
// protocolo); sin ninguno, hasta el final. Nada si la clave no aparece.
std::optional<std::string_view> valor_consulta(std::string_view texto, std::string_view clave);
// El valor de consulta buscado sólo en la línea de petición (nunca en las
// cabeceras ni en el cuerpo: "Accept-Language: es;q=0.9" no es un filtro),
// decodificado con '+' como espacio.
std::optional<std::string> texto_parametro(std::string_view peticion, std::string_view clave);
// Texto del valor de una clave JSON ("\"angulo\":") en la petición entera: lo
// que sigue a su primera aparición sin el espacio inicial, cortado en la
// primera ',' (si no, en la primera '}'; si no, entero) y recortado. Nada si
// la clave no aparece.
std::optional<std::string_view> valor_json_crudo(std::string_view texto, std::string_view clave_json);
// Codifica cada byte salvo A-Z a-z 0-9 - . _ ~ como '%' y dos cifras hexadecimales mayúsculas.
using comun::a_hexadecimal;
// Número de una clave de consulta ("angulo=") o, si no, de una clave JSON
// ("\"angulo\":"). Un valor no finito no cuenta.
std::optional<float> valor_parametro(std::string_view texto, std::string_view clave_consulta,
                                     std::string_view clave_json);
// Cada par de barras invertidas pasa a ser una.
std::string colapsar_barras_dobles(std::string_view texto);

// Lee un número decimal entero del texto, sin espacios; nada si no lee o no es finito.
std::optional<double> leer_doble(std::string_view texto);
std::optional<float> leer_flotante(std::string_view texto);
// Entero decimal con signo opcional ('+' o '-'), sólo cifras; nada si no lee o desborda.
std::optional<std::int64_t> leer_entero(std::string_view texto);
// Entero sin signo con '+' opcional, sólo cifras; nada si no lee o pasa de `maximo`.
std::optional<std::uint64_t> leer_natural(std::string_view texto, std::uint64_t maximo);

// Primera aparición de `aguja` sin distinguir mayúsculas ASCII (npos si no está).
std::size_t buscar_sin_mayusculas(std::string_view pajar, std::string_view aguja);
// Valor (recortado) de la primera cabecera con ese nombre en el bloque de
// cabeceras de la petición; el nombre se compara sin distinguir mayúsculas.
std::optional<std::string_view> valor_cabecera(std::string_view texto, std::string_view nombre);

// ---- Formas de respuesta --------------------------------------------------

// La cabecera de una respuesta: la línea de estado, las cabeceras en el orden
// en que se añaden y, al final, "Connection: close" y la línea en blanco (cada
// conexión lleva una sola petición). Toda respuesta del servidor se escribe con
// ella: cada forma conserva sus bytes exactos.
class CabeceraRespuesta {
public:
    explicit CabeceraRespuesta(std::string_view estado = "200 OK");
    CabeceraRespuesta& con(std::string_view nombre, std::string_view valor);
    CabeceraRespuesta& con(std::string_view nombre, std::uint64_t valor);
    CabeceraRespuesta& tipo(std::string_view t) { return con("Content-Type", t); }
    CabeceraRespuesta& longitud(std::uint64_t n) { return con("Content-Length", n); }
    // "Access-Control-Allow-Origin: *"
    CabeceraRespuesta& cors() { return con("Access-Control-Allow-Origin", "*"); }
    // El texto entero, con "Connection: close" y la línea en blanco (se lo
    // lleva: la cabecera se usa una vez).
    std::string terminar();
    // La cabecera terminada y `cuerpo` en una sola llamada de envío, sin copiar
    // el cuerpo. false si el envío falla.
    bool enviar(plataforma::SocketTcp& conexion, std::string_view cuerpo = {});

private:
    std::string texto_;
};

// Cada forma se escribe a la conexión; los fallos de escritura se ignoran.

// Preflight CORS: 191 bytes exactos.
const std::string& respuesta_preflight();
// Acuse de "/api/comando": 184 bytes exactos, sin Content-Length.
const std::string& respuesta_acuse();

void responder_preflight(plataforma::SocketTcp& conexion);
void responder_acuse(plataforma::SocketTcp& conexion);
// JSON con "charset=UTF-8" (catálogo, biblioteca, carpetas, telemetría, letras, cancionero).
void responder_json(plataforma::SocketTcp& conexion, std::string_view cuerpo);
// JSON con "charset=utf-8" (CD, cue, ruteo de cue, espacialidad).
void responder_json_minusculas(plataforma::SocketTcp& conexion, std::string_view cuerpo);
// JSON con los métodos y cabeceras permitidos (ruta circadiana).
void responder_json_con_metodos(plataforma::SocketTcp& conexion, std::string_view cuerpo);
// La cabecera de un archivo que el cliente guarda un día en caché (imágenes,
// tipografías); se envía delante de sus bytes.
std::string cabecera_archivo_en_cache(std::string_view tipo, std::uint64_t longitud);
// Envía `cuantos` bytes del archivo abierto `fd` desde `desde`, por trozos del
// tamaño de `bufer`. false si una lectura o un envío fallan a mitad: la
// respuesta queda corta, el trabajador cierra y el cliente ve el fallo.
bool enviar_tramo_archivo(plataforma::SocketTcp& conexion, int fd, std::uint64_t desde, std::uint64_t cuantos,
                          std::span<char> bufer);
// Imagen con caché de un día.
void responder_imagen(plataforma::SocketTcp& conexion, std::string_view tipo, std::string_view bytes);
void responder_no_encontrado(plataforma::SocketTcp& conexion);
// Diagrama SVG de un acorde.
void responder_svg(plataforma::SocketTcp& conexion, std::string_view svg);
// Cuerpo anunciado mayor que el tope.
void responder_demasiado_grande(plataforma::SocketTcp& conexion);
// 431: el bloque de cabeceras no cabe en TAMANO_PETICION (sin cuerpo).
void responder_cabeceras_demasiado_grandes(plataforma::SocketTcp& conexion);
// {"ok":false,"error":<texto>} como JSON.
std::string json_fallo(std::string_view texto);

}  // namespace ridazer::remoto
