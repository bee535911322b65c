/*
 * Builds and serves the HTML page and its stylesheets. servir_interfaz prefers a page file in the
 * working folder over the embedded page. It builds the injected script text from the local port,
 * the library summary and the web addresses read once from the environment. It then sends the page
 * split at each marker, with the injection in between, in a single write. servir_css serves only
 * regular files that stay inside the interface folder once symlinks are resolved.
 */
#include "remoto/pagina_interfaz.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "comun/archivo_regular.h"
#include "comun/numeros_json.h"
#include "comun/texto_utf8.h"
#include "remoto/enrutador_http.h"
#include "remoto/organo_protocolo_http.h"
#include "remoto/pagina_incrustada.h"

namespace ridazer::remoto {
namespace fs = std::filesystem;
namespace {

// Lee el archivo entero en `destino` (reutiliza su memoria): sólo un archivo
// regular de hasta `tope` bytes (una tubería con nombre no retiene al
// trabajador). false si no se puede.
bool leer_archivo_en(const fs::path& ruta, std::size_t tope, std::string& destino) {
    auto archivo = comun::abrir_archivo_regular(ruta);
    // The size check comes before the resize, so a file over the cap leaves destino as it was. A
    // failed read returns false with destino already resized.
    if (!archivo || archivo->tamano > tope) return false;
    destino.resize(static_cast<std::size_t>(archivo->tamano));
    return comun::leer_exacto(archivo->descriptor.fd(), 0, destino.data(), destino.size());
}

// ¿Es un componente de la forma "C:" (una unidad)?
bool parece_unidad(std::string_view componente) {
    // True for a letter followed by ':' in second place, such as "C:" or "d:x".
    return componente.size() >= 2 && componente[1] == ':' &&
           ((componente[0] >= 'A' && componente[0] <= 'Z') || (componente[0] >= 'a' && componente[0] <= 'z'));
}

}  // namespace

std::string texto_biblioteca_inicial(const std::optional<ResumenBiblioteca>& resumen) {
    if (!resumen) return "{}";
    try {
        // ordered_json keeps the keys in insertion order. Invalid UTF-8 is replaced during the
        // dump, and any exception falls back to "{}".
        nlohmann::ordered_json j;
        j["directorio_raiz"] = comun::utf8_con_reemplazo(resumen->carpeta_musica);
        j["total_pistas"] = resumen->total_pistas;
        return comun::json_para_guion(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (...) {
        return "{}";
    }
}

std::string texto_inyeccion(std::uint16_t puerto, std::string_view biblioteca_inicial, std::string_view sangria,
                            std::string_view direcciones) {
    // With port 8443, no indent and "{}", this gives window.PUERTO_RIDAZER_NATIVO = 8443; then a
    // newline and window.BIBLIOTECA_INICIAL = {}; the indent only prefixes the lines after the
    // first.
    std::string s = fmt::format("window.PUERTO_RIDAZER_NATIVO = {};\n{}window.BIBLIOTECA_INICIAL = {};", puerto,
                                sangria, biblioteca_inicial);
    if (!direcciones.empty()) s += fmt::format("\n{}{}", sangria, direcciones);
    return s;
}

std::string texto_direcciones_pagina(const enriquecedor::DireccionesWeb& d) {
    std::string s;
    // Each assignment is separated from the previous one by a single space. An empty address still
    // yields an assignment of an empty string.
    const auto asignar = [&s](std::string_view nombre, std::string_view valor) {
        if (!s.empty()) s += ' ';
        s += "window.";
        s += nombre;
        s += " = ";
        s += comun::json_para_guion(nlohmann::json(comun::utf8_con_reemplazo(valor)).dump());
        s += ';';
    };
    asignar("URL_TRADUCTOR_NATIVO", d.traductor);
    asignar("URL_MYMEMORY_NATIVO", d.mymemory);
    asignar("URL_RADIOS_NATIVO", d.radios);
    asignar("URL_ITUNES_NATIVO", d.itunes);
    asignar("URL_WIKIPEDIA_ES_NATIVO", d.wikipedia_es);
    asignar("URL_WIKIPEDIA_EN_NATIVO", d.wikipedia_en);
    return s;
}

const std::string& texto_direcciones_pagina_entorno() {
    // A function-local static, so the environment is read on the first call only and later changes
    // to it are not seen.
    static const std::string texto = texto_direcciones_pagina(enriquecedor::direcciones_web_desde_entorno());
    return texto;
}

// Appends to partes without clearing it, and the length counts only what this call added. For
// "aMb", with M the marker and injection "XY", it appends "a", "XY" and "b" and returns 4.
std::size_t partir_en_marcas(std::string_view pagina, std::string_view inyeccion, std::vector<std::string_view>& partes) {
    std::size_t largo = 0;
    std::size_t desde = 0;
    for (;;) {
        std::size_t k = pagina.find(MARCA_INYECCION, desde);
        if (k == std::string_view::npos) break;
        partes.push_back(pagina.substr(desde, k - desde));
        partes.push_back(inyeccion);
        largo += (k - desde) + inyeccion.size();
        desde = k + MARCA_INYECCION.size();
    }
    partes.push_back(pagina.substr(desde));
    return largo + (pagina.size() - desde);
}

std::string inyectar_en_pagina(std::string_view pagina, std::string_view inyeccion) {
    std::vector<std::string_view> partes;
    std::string s;
    s.reserve(partir_en_marcas(pagina, inyeccion, partes));
    for (std::string_view p : partes) s.append(p);
    return s;
}

void servir_interfaz(SolicitudHttp& s) {
    // El archivo de la carpeta de trabajo se lee de nuevo en cada petición, en un
    // búfer propio del trabajador: sin reservar y liberar megabytes por petición.
    thread_local std::string archivo;
    std::string_view pagina = pagina_incrustada();
    if (leer_archivo_en(fs::path(std::string(ARCHIVO_PAGINA)), TOPE_PAGINA, archivo) && comun::es_utf8_valido(archivo))
        pagina = archivo;
    std::uint16_t puerto = s.conexion.puerto_local();
    if (puerto == 0) puerto = 8443;
    std::optional<ResumenBiblioteca> resumen;
    if (s.ctx.biblioteca) resumen = s.ctx.biblioteca->resumen();
    const std::string inyeccion =
        texto_inyeccion(puerto, texto_biblioteca_inicial(resumen), "", texto_direcciones_pagina_entorno());
    // La página va en trozos, con la inyección en lugar de cada marca, en una sola escritura.
    std::vector<std::string_view> partes;
    // The placeholder reserves partes[0] for the header, which partir_en_marcas does not count, so
    // largo is the body length alone.
    partes.emplace_back();  // la cabecera, cuando se sepa el largo
    const std::size_t largo = partir_en_marcas(pagina, inyeccion, partes);
    // Otro sitio no puede enmarcar la página.
    const std::string cabecera = CabeceraRespuesta()
                                     .tipo("text/html; charset=UTF-8")
                                     .longitud(largo)
                                     .con("X-Frame-Options", "DENY")
                                     .con("Content-Security-Policy", "frame-ancestors 'none'")
                                     .terminar();
    partes[0] = cabecera;
    (void)s.conexion.enviar_partes(partes);
    // Done only after sending, because the parts may point into this buffer. A buffer grown past 8
    // MiB is released, so one large page doesn't stay held by the worker thread.
    if (archivo.capacity() > (8u << 20)) std::string().swap(archivo);
}

bool servir_css(plataforma::SocketTcp& conexion, std::string_view ruta) {
    while (!ruta.empty() && ruta.front() == '/') ruta.remove_prefix(1);
    // Leading slashes are stripped so "/x.css" is taken as relative. An empty path, or one
    // containing a NUL byte, is refused.
    if (ruta.empty() || ruta.find('\0') != std::string_view::npos) return false;
    fs::path relativa{std::string(ruta)};
    if (relativa.has_root_path()) return false;
    bool primero = true;
    for (const auto& parte : relativa) {
        std::string p = parte.string();
        // ".." anywhere, or a drive-like first component, is refused before the filesystem is
        // touched.
        if (p == ".." || (primero && parece_unidad(p))) return false;
        primero = false;
    }
    // Sólo un archivo que, resueltos los enlaces, quede dentro de la carpeta.
    std::error_code ec;
    fs::path carpeta = fs::canonical(fs::path(std::string(CARPETA_ESTILOS)), ec);
    if (ec) return false;
    // canonical fails for a file that doesn't exist, so a missing sheet returns false here.
    fs::path archivo = fs::canonical(carpeta / relativa, ec);
    if (ec || !fs::is_regular_file(archivo, ec)) return false;
    // Every component of the folder's canonical path must be a prefix of the file's path, which
    // rejects a symlink that resolves outside the folder.
    auto [fin_carpeta, fin_archivo] = std::mismatch(carpeta.begin(), carpeta.end(), archivo.begin(), archivo.end());
    if (fin_carpeta != carpeta.end()) return false;
    auto datos = comun::leer_archivo_regular(archivo, TOPE_HOJA_ESTILO);
    if (!datos) return false;
    if (CabeceraRespuesta().tipo("text/css; charset=UTF-8").longitud(datos->size()).enviar(conexion))
        (void)conexion.enviar_todo(*datos);
    // Returns true once the file was found and read, even if sending the header or the body
    // failed.
    return true;
}

}  // namespace ridazer::remoto
