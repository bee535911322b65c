/*
 * Picks one start-up mode from the arguments and runs it. "--llm-spec" prints help. "--intent"
 * sends text to a local TCP port and falls back to local interpretation only if connecting fails.
 * Otherwise the process takes the single-instance lock; a second instance posts its file to the
 * running one through a hand-built HTTP request. Both network clients compute one steady_clock
 * deadline and derive each call's timeout from the time left, so the whole exchange stays within
 * the budget.
 */
#include "nucleo/linea_comandos.h"
#include "comun/texto_utf8.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "comun/consola.h"
#include "plataforma/sockets.h"
#include "remoto/organo_protocolo_http.h"
#include "remoto/vertebra_remoto.h"

namespace ridazer::nucleo {
namespace fs = std::filesystem;

std::vector<std::string> argumentos_de(int argc, char** argv) {
    std::vector<std::string> v;
    v.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    // Null argv entries become empty strings, so the vector always has argc elements.
    for (int i = 0; i < argc; ++i) v.emplace_back(argv[i] ? argv[i] : "");
    return v;
}

ModoLinea decidir_modo(const std::vector<std::string>& argumentos) {
    // "--llm-spec" anywhere wins over "--intent": ["p","--intent","x","--llm-spec"] prints help.
    for (const auto& a : argumentos)
        if (a == "--llm-spec") return ModoAyudaLlm{};
    for (std::size_t i = 0; i < argumentos.size(); ++i) {
        if (argumentos[i] == "--intent") {
            // Only the first "--intent" counts. As the last argument, it breaks out to player
            // mode, where ["p","--intent"] makes "--intent" the file.
            if (i + 1 < argumentos.size()) return ModoIntencion{argumentos[i + 1]};
            break;
        }
    }
    ModoReproductor m;
    // argumentos[1] is taken as the file whatever it is, flags included.
    if (argumentos.size() > 1) m.archivo = argumentos[1];
    return m;
}

int ejecutar_ayuda_llm(const CortexIntenciones& cortex) {
    if (!cortex.ayuda_llm) {
        comun::aviso("⚠️", "Cortex", "El lenguaje de intenciones no está disponible en este reproductor.");
        return 0;
    }
    comun::linea_salida(cortex.ayuda_llm());
    return 0;
}

int ejecutar_intencion(std::string_view texto_crudo, const CortexIntenciones& cortex, std::uint16_t puerto,
                       const LimitesIntencion& limites) {
    // Invalid UTF-8 is replaced here, so both the network path and the local path see the same
    // text.
    const std::string texto = comun::utf8_con_reemplazo(texto_crudo);
    auto conexion = plataforma::conectar_tcp("127.0.0.1", puerto, limites.conexion);
    if (conexion) {
        using reloj = std::chrono::steady_clock;
        const auto limite = reloj::now() + limites.respuesta;
        auto resta = [&] {
            // The timeout is clamped to at least 1 ms even after the deadline has passed; the loop
            // condition is what stops reading.
            return std::max(std::chrono::milliseconds(1),
                            std::chrono::duration_cast<std::chrono::milliseconds>(limite - reloj::now()));
        };
        conexion->plazo_envio(resta());
        (void)conexion->enviar_todo(texto);
        std::string respuesta;
        char buf[4096];
        while (respuesta.size() < limites.tope_bytes && reloj::now() < limite) {
            // Each read asks only for what still fits under the cap: with 1048000 bytes read and a
            // 1 MiB cap, cabe is 576, so the response never exceeds tope_bytes.
            const std::size_t cabe = std::min(sizeof buf, limites.tope_bytes - respuesta.size());
            const long n = conexion->recibir_antes_de(buf, cabe, resta());
            // A zero or negative count (close, timeout or error) ends the read, and whatever has
            // arrived is kept.
            if (n <= 0) break;
            respuesta.append(buf, static_cast<std::size_t>(n));
        }
        comun::linea_salida(comun::es_utf8_valido(respuesta) ? respuesta : std::string());
        return 0;
    }
    // This local path runs only when the connection failed, and it always returns 0.
    if (!cortex.interpretar) {
        comun::linea_error("ERROR El lenguaje de intenciones no está disponible en este reproductor.");
        return 0;
    }
    auto r = cortex.interpretar(texto);
    if (r) comun::linea_salida("OK " + r.valor());
    else comun::linea_error("ERROR " + r.error());
    return 0;
}

std::string cuerpo_entrega(std::string_view ruta) {
    nlohmann::ordered_json j;
    j["accion"] = "reproducir_archivo";
    j["ruta"] = std::string(ruta);
    // The replace handler substitutes invalid UTF-8 in the route instead of throwing. An indent of
    // -1 gives the compact one-line form.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool entregar_archivo(std::string_view ruta, std::uint16_t puerto, std::chrono::milliseconds plazo) {
    using reloj = std::chrono::steady_clock;
    const auto limite = reloj::now() + plazo;
    auto resta = [&] {
        // Unlike the intent client, the remaining time may reach 0 here.
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(limite - reloj::now()));
    };
    auto conexion = plataforma::conectar_tcp("127.0.0.1", puerto, resta());
    if (!conexion) return false;
    std::string cuerpo = cuerpo_entrega(ruta);
    // Connection: close asks the server to close afterwards, which ends the drain loop below.
    std::string peticion = "POST /api/comando HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
                           "\r\nConnection: close\r\n\r\n" + cuerpo;
    conexion->plazo_envio(resta());
    if (!conexion->enviar_todo(peticion)) return false;
    // Se espera la respuesta (o el cierre) sin pasar del plazo; su contenido no importa.
    char buf[512];
    // The loop drains until close, error or deadline; only the successful send decides the result.
    while (conexion->recibir_antes_de(buf, sizeof buf, resta()) > 0) {
    }
    return true;
}

int atender_segunda_instancia(const std::optional<std::string>& archivo, const fs::path& candado) {
    comun::linea_error(AVISO_SEGUNDA_INSTANCIA);
    if (!archivo) return 0;
    // The printed line uses a replaced copy, while delivery below requires the raw path to be
    // valid UTF-8.
    comun::linea_salida(std::string(LINEA_TRANSFERENCIA) + comun::utf8_con_reemplazo(*archivo));
    if (!comun::es_utf8_valido(*archivo)) {
        comun::aviso("⚠️", "Línea de Comandos", "La ruta no es texto UTF-8 válido y no se puede entregar.");
        return 0;
    }
    // La otra instancia tiene otra carpeta de trabajo: una ruta relativa se resuelve aquí.
    std::string ruta = *archivo;
    std::error_code ec;
    fs::path absoluta = fs::absolute(fs::path(ruta), ec);
    // If resolving fails, the path is sent as given.
    if (!ec) ruta = absoluta.string();
    const auto inicio = std::chrono::steady_clock::now();
    // Reading the port may take half the budget, e.g. 750 ms; a missing port falls back to
    // remoto::PUERTO_BASE.
    std::uint16_t puerto =
        plataforma::leer_puerto_instancia(candado, PLAZO_ENTREGA / 2).value_or(remoto::PUERTO_BASE);
    auto gastado = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    (void)entregar_archivo(ruta, puerto, std::max(PLAZO_ENTREGA - gastado, std::chrono::milliseconds(0)));
    return 0;
}

InicioProceso iniciar_linea_comandos(const std::vector<std::string>& argumentos, const CortexIntenciones& cortex,
                                     const fs::path& candado) {
    InicioProceso inicio;
    ModoLinea modo = decidir_modo(argumentos);
    if (std::holds_alternative<ModoAyudaLlm>(modo)) {
        inicio.salir = ejecutar_ayuda_llm(cortex);
        return inicio;
    }
    if (auto* intencion = std::get_if<ModoIntencion>(&modo)) {
        inicio.salir = ejecutar_intencion(intencion->texto, cortex);
        return inicio;
    }
    inicio.archivo = std::get<ModoReproductor>(modo).archivo;
    // Only player mode takes the lock, so help and intent runs never block a later instance.
    auto instancia = plataforma::tomar_instancia_unica(candado);
    if (instancia.estado == plataforma::EstadoInstancia::Segunda) {
        inicio.salir = atender_segunda_instancia(inicio.archivo, candado);
        return inicio;
    }
    // The first instance keeps the lock by moving it into the result.
    inicio.candado = std::move(instancia.candado);
    return inicio;
}

}  // namespace ridazer::nucleo
