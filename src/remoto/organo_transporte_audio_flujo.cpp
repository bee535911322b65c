#include "remoto/organo_transporte_audio_flujo.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "comun/archivo_regular.h"
#include "comun/texto_ascii.h"
#include "remoto/manejadores_rutas.h"

namespace ridazer::remoto {
namespace {

std::atomic<unsigned> g_transferencias{0};

// Sólo cifras ASCII (sin signo); nada si está vacío o desborda.
std::optional<std::uint64_t> leer_cifras(std::string_view t) {
    if (!t.empty() && t.front() == '+') return std::nullopt;
    return leer_natural(t, UINT64_MAX);
}

std::string_view sin_blancos(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}


}  // namespace

std::optional<std::uint64_t> indice_de_objetivo(std::string_view objetivo) {
    const auto q = objetivo.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view consulta = objetivo.substr(q + 1);
    for (;;) {
        const auto amp = consulta.find('&');
        const std::string_view pieza = consulta.substr(0, amp);
        const auto igual = pieza.find('=');
        if (igual != std::string_view::npos && pieza.substr(0, igual) == "idx") {
            std::string_view valor = pieza.substr(igual + 1);
            return leer_natural(valor.substr(0, valor.find(' ')), UINT64_MAX);
        }
        if (amp == std::string_view::npos) return std::nullopt;
        consulta.remove_prefix(amp + 1);
    }
}

std::string_view tipo_medio_de_archivo(std::string_view ruta) {
    const auto punto = ruta.rfind('.');
    const auto barra = ruta.rfind('/');
    if (punto == std::string_view::npos || (barra != std::string_view::npos && punto < barra))
        return "application/octet-stream";
    const std::string ext = comun::minusculas_ascii(ruta.substr(punto + 1));
    struct Tipo {
        std::string_view extension, medio;
    };
    static constexpr Tipo TIPOS[] = {
        {"flac", "audio/flac"}, {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},  {"mp4", "audio/mp4"},
        {"m4b", "audio/mp4"},   {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},  {"opus", "audio/ogg"},
        {"wav", "audio/wav"},   {"aif", "audio/aiff"},  {"aiff", "audio/aiff"}, {"aifc", "audio/aiff"},
        {"webm", "audio/webm"},
    };
    for (const auto& t : TIPOS)
        if (t.extension == ext) return t.medio;
    return "application/octet-stream";
}

PedidoRango interpretar_rango(std::optional<std::string_view> valor, std::uint64_t tamano) {
    if (!valor) return ArchivoEntero{};
    std::string_view v = sin_blancos(*valor);
    if (buscar_sin_mayusculas(v, "bytes=") != 0) return ArchivoEntero{};
    v.remove_prefix(6);
    if (v.find(',') != std::string_view::npos) return ArchivoEntero{};
    const auto guion = v.find('-');
    if (guion == std::string_view::npos) return ArchivoEntero{};
    const std::string_view a = sin_blancos(v.substr(0, guion));
    const std::string_view b = sin_blancos(v.substr(guion + 1));
    if (a.empty()) {
        const auto n = leer_cifras(b);
        if (!n) return ArchivoEntero{};
        if (*n == 0 || tamano == 0) return RangoInsatisfacible{};
        return TramoBytes{tamano - std::min(*n, tamano), tamano - 1};
    }
    const auto inicio = leer_cifras(a);
    if (!inicio) return ArchivoEntero{};
    std::uint64_t fin = UINT64_MAX;
    if (!b.empty()) {
        const auto f = leer_cifras(b);
        if (!f || *f < *inicio) return ArchivoEntero{};
        fin = *f;
    }
    if (*inicio >= tamano) return RangoInsatisfacible{};
    return TramoBytes{*inicio, std::min(fin, tamano - 1)};
}

TurnoTransferencia::~TurnoTransferencia() {
    if (activo_) g_transferencias.fetch_sub(1);
}

std::optional<TurnoTransferencia> tomar_turno_transferencia() {
    unsigned actual = g_transferencias.load();
    do {
        if (actual >= MAX_TRANSFERENCIAS) return std::nullopt;
    } while (!g_transferencias.compare_exchange_weak(actual, actual + 1));
    return TurnoTransferencia();
}

void api_stream_flac(SolicitudHttp& s) {
    // 1-2. La pista: "idx" o la activa; el cerrojo de la biblioteca sólo mientras se elige.
    if (!s.ctx.biblioteca) return;
    const std::uint64_t indice =
        indice_de_objetivo(s.peticion.objetivo).value_or(s.ctx.indice_pista ? s.ctx.indice_pista->load() : 0);
    const auto ruta = s.ctx.biblioteca->archivo_pista_activa(indice);
    // 3-4. Sin archivo, o uno que no se abre o no es regular (una tubería con
    // nombre no retiene al trabajador): no se contesta nada.
    if (!ruta) return;
    auto archivo = comun::abrir_archivo_regular(*ruta);
    if (!archivo) return;
    const std::uint64_t tamano = archivo->tamano;

    auto turno = tomar_turno_transferencia();
    if (!turno) {
        (void)CabeceraRespuesta("503 Service Unavailable").con("Retry-After", "1").longitud(0).cors().enviar(s.conexion);
        return;
    }
    // Una pista larga a un teléfono dura lo que dure: el plazo de la respuesta
    // entera no la corta. Un cliente que deja de leer la termina con el plazo
    // de cada envío, y sigue luego con un tramo.
    s.conexion.fijar_limite_envio(std::nullopt);

    // Cabecera: el archivo entero, un tramo, o un tramo imposible.
    const std::string_view medio = tipo_medio_de_archivo(*ruta);
    const PedidoRango pedido = interpretar_rango(valor_cabecera(s.texto, "Range"), tamano);
    std::uint64_t desde = 0;
    std::uint64_t cuantos = tamano;
    std::string cabecera;
    if (std::holds_alternative<RangoInsatisfacible>(pedido)) {
        cabecera = CabeceraRespuesta("416 Range Not Satisfiable")
                       .con("Content-Range", fmt::format("bytes */{}", tamano))
                       .longitud(0)
                       .con("Accept-Ranges", "bytes")
                       .cors()
                       .terminar();
        cuantos = 0;
    } else if (const auto* tramo = std::get_if<TramoBytes>(&pedido)) {
        desde = tramo->inicio;
        cuantos = tramo->fin - tramo->inicio + 1;
        cabecera = CabeceraRespuesta("206 Partial Content")
                       .tipo(medio)
                       .longitud(cuantos)
                       .con("Content-Range", fmt::format("bytes {}-{}/{}", tramo->inicio, tramo->fin, tamano))
                       .con("Accept-Ranges", "bytes")
                       .cors()
                       .terminar();
    } else {
        cabecera = CabeceraRespuesta().tipo(medio).longitud(tamano).con("Accept-Ranges", "bytes").cors().terminar();
    }
    if (!s.conexion.enviar_todo(cabecera) || s.peticion.metodo == "HEAD") return;

    // El cuerpo en trozos de un solo búfer; un error de lectura o de envío
    // (también el plazo de cada envío, si el cliente deja de leer) la termina.
    std::vector<char> bufer(BUFER_FLUJO, 0);
    (void)enviar_tramo_archivo(s.conexion, archivo->descriptor.fd(), desde, cuantos, bufer);
}

}  // namespace ridazer::remoto
