/*
 * Serves locally installed font files and a matching @font-face stylesheet under
 * `PREFIJO_FUENTES`. The one table `FUENTES` drives both the stylesheet and which file names may
 * be opened. Each font path is resolved to its install folder. The file is sent in 64 KiB pieces
 * after a caching header.
 */
#include "remoto/fuentes_web.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "comun/archivo_regular.h"
#include "remoto/enrutador_http.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {
namespace {

// These are system install folders. When a file is missing there, its font request answers 404.
constexpr std::string_view INTER = "/usr/share/fonts/opentype/inter/";           // fonts-inter
constexpr std::string_view MONO = "/usr/share/fonts/truetype/jetbrains-mono/";  // fonts-jetbrains-mono

constexpr std::array<FuenteWeb, 8> FUENTES = {{
    {"Inter", 300, "Inter-Light.otf", INTER, "font/otf", "opentype"},
    {"Inter", 400, "Inter-Regular.otf", INTER, "font/otf", "opentype"},
    {"Inter", 500, "Inter-Medium.otf", INTER, "font/otf", "opentype"},
    {"Inter", 600, "Inter-SemiBold.otf", INTER, "font/otf", "opentype"},
    {"Inter", 700, "Inter-Bold.otf", INTER, "font/otf", "opentype"},
    {"JetBrains Mono", 400, "JetBrainsMono-Regular.ttf", MONO, "font/ttf", "truetype"},
    {"JetBrains Mono", 500, "JetBrainsMono-Medium.ttf", MONO, "font/ttf", "truetype"},
    {"JetBrains Mono", 700, "JetBrainsMono-Bold.ttf", MONO, "font/ttf", "truetype"},
}};

// Size of the reusable buffer for each font response, 65536 bytes.
constexpr std::size_t TROZO_FUENTE = 64 * 1024;

}  // namespace

std::span<const FuenteWeb> fuentes_web() { return FUENTES; }

std::string ruta_instalada(const FuenteWeb& f) { return std::string(f.carpeta) + std::string(f.archivo); }

bool es_ruta_fuentes(std::string_view ruta) { return ruta.substr(0, PREFIJO_FUENTES.size()) == PREFIJO_FUENTES; }

const FuenteWeb* buscar_fuente_web(std::string_view ruta) {
    if (!es_ruta_fuentes(ruta)) return nullptr;
    // Only file names listed in `FUENTES` are opened, so any other text after the prefix resolves
    // to nothing and gets a 404.
    const std::string_view archivo = ruta.substr(PREFIJO_FUENTES.size());
    for (const FuenteWeb& f : FUENTES)
        if (f.archivo == archivo) return &f;
    return nullptr;
}

std::string hoja_fuentes_web() {
    std::string hoja;
    for (const FuenteWeb& f : FUENTES)
        hoja += fmt::format(
            "@font-face {{ font-family: '{}'; font-style: normal; font-weight: {}; font-display: swap; "
            "src: url({}{}) format('{}'); }}\n",
            f.familia, f.peso, PREFIJO_FUENTES, f.archivo, f.formato);
    return hoja;
}

void servir_fuentes(SolicitudHttp& s) {
    const std::string_view ruta = s.peticion.ruta;
    if (ruta == RUTA_HOJA_FUENTES) {
        // The stylesheet is rebuilt on every request, and its length goes into the caching header.
        const std::string hoja = hoja_fuentes_web();
        const std::string cabecera = cabecera_archivo_en_cache("text/css; charset=UTF-8", hoja.size());
        const std::string_view partes[] = {cabecera, hoja};
        (void)s.conexion.enviar_partes(partes);
        return;
    }
    const FuenteWeb* fuente = buscar_fuente_web(ruta);
    auto archivo = fuente ? comun::abrir_archivo_regular(ruta_instalada(*fuente)) : std::nullopt;
    if (!archivo) {
        responder_no_encontrado(s.conexion);
        return;
    }
    // If the header cannot be sent, the body is skipped. Errors while sending the body are
    // ignored, because the connection ends after this response anyway.
    if (!s.conexion.enviar_todo(cabecera_archivo_en_cache(fuente->tipo, archivo->tamano))) return;
    std::vector<char> trozo(TROZO_FUENTE);
    (void)enviar_tramo_archivo(s.conexion, archivo->descriptor.fd(), 0, archivo->tamano, trozo);
}

}  // namespace ridazer::remoto
