#pragma once
// Primeros pasos del arranque: la línea de órdenes elige el modo ("--llm-spec",
// "--intent" o el reproductor con un archivo opcional) y la comprobación de
// instancia única entrega el archivo a la instancia activa si ya hay una.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/resultado.h"
#include "plataforma/instancia_unica.h"

namespace ridazer::nucleo {

struct ModoAyudaLlm {};
struct ModoIntencion {
    std::string texto;
};
struct ModoReproductor {
    std::optional<std::string> archivo;  // el argumento tras la ruta del programa, sin tocar
};
using ModoLinea = std::variant<ModoAyudaLlm, ModoIntencion, ModoReproductor>;

std::vector<std::string> argumentos_de(int argc, char** argv);
// argumentos[0] es la ruta del programa.
ModoLinea decidir_modo(const std::vector<std::string>& argumentos);

// Lo mínimo del lenguaje de intenciones que necesita la línea de órdenes; el
// arranque lo rellena con el córtex de automatización. Cada parte puede faltar.
struct CortexIntenciones {
    // Texto de ayuda del lenguaje.
    std::function<std::string()> ayuda_llm;
    // Evalúa un texto: el JSON de la lista de entradas de agenda, o el texto del error.
    std::function<comun::Resultado<std::string>(std::string_view)> interpretar;
};

inline constexpr std::uint16_t PUERTO_INTENCIONES = 49157;
inline constexpr std::string_view AVISO_SEGUNDA_INSTANCIA =
    "⚠️ Ya existe una instancia activa de Do Zevovav ejecutándose en este equipo.";
inline constexpr std::string_view LINEA_TRANSFERENCIA = "🎵 Transfiriendo orden de reproducción a la instancia activa: ";
inline constexpr std::chrono::milliseconds PLAZO_ENTREGA{1500};

// Límites del cliente de "--intent": quien ocupe el puerto no puede colgarlo.
struct LimitesIntencion {
    std::chrono::milliseconds conexion{1000};   // conectar; pasado esto, se evalúa aquí
    std::chrono::milliseconds respuesta{10000};  // enviar el texto y leer la respuesta entera
    std::size_t tope_bytes = 1u << 20;           // lo que se lee como mucho
};

// "--llm-spec": imprime la ayuda del lenguaje. Devuelve el código de salida (0).
int ejecutar_ayuda_llm(const CortexIntenciones& cortex);
// "--intent": envía el texto a 127.0.0.1:<puerto> e imprime la respuesta
// (hasta el cierre del otro extremo, el plazo o el tope; una respuesta que no
// es UTF-8 cuenta como lectura fallida y se imprime una línea vacía); si nadie
// escucha, lo evalúa aquí ("OK <json>" o "ERROR <texto>"). Un texto que no es
// UTF-8 válido viaja con sus tramos inválidos cambiados por U+FFFD. Devuelve 0.
int ejecutar_intencion(std::string_view texto, const CortexIntenciones& cortex,
                       std::uint16_t puerto = PUERTO_INTENCIONES, const LimitesIntencion& limites = {});

// {"accion":"reproducir_archivo","ruta":<ruta>}
std::string cuerpo_entrega(std::string_view ruta);
// POST del archivo a "/api/comando" en 127.0.0.1:<puerto>, con un plazo para
// todo el intercambio. La respuesta y los errores se ignoran; true si se envió.
bool entregar_archivo(std::string_view ruta, std::uint16_t puerto, std::chrono::milliseconds plazo = PLAZO_ENTREGA);

// Segunda instancia: el aviso y, con archivo, la línea de transferencia y la
// entrega en el puerto que dejó escrito la instancia activa (8443 si no hay
// ninguno dentro del plazo). La ruta relativa se hace absoluta. Devuelve 0.
int atender_segunda_instancia(const std::optional<std::string>& archivo, const std::filesystem::path& candado);

// Pasos 1 y 2 del arranque juntos.
struct InicioProceso {
    std::optional<int> salir;                 // terminar ya con este código
    std::optional<std::string> archivo;       // archivo de la línea de órdenes
    plataforma::CandadoInstancia candado;     // el de la primera instancia (registrar el puerto luego)
};
InicioProceso iniciar_linea_comandos(const std::vector<std::string>& argumentos, const CortexIntenciones& cortex,
                                     const std::filesystem::path& candado = plataforma::ruta_candado_instancia());

}  // namespace ridazer::nucleo
