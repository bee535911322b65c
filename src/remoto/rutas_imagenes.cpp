// Las rutas de imágenes: carátulas, fotos de intérpretes y la insignia. Cada
// imagen se lee del archivo en cada petición (sólo si es un archivo regular) y
// se envía por trozos de 64 KiB desde el archivo abierto; nada se guarda en
// memoria entre peticiones.
#include <algorithm>
#include <filesystem>
#include <string>

#include "comun/archivo_regular.h"
#include "remoto/insignia_integrada.h"
#include "remoto/manejadores_rutas.h"
#include "remoto/organo_catalogo_multimedia.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t TROZO_IMAGEN = 64 * 1024;

// Las insignias que se buscan, en orden, relativas a la carpeta de trabajo.
constexpr std::string_view CANDIDATAS_INSIGNIA[] = {
    "interfaz_escritorio/recursos/insignia/insignia_iconica_64.png",
    "recursos/insignia/insignia_iconica_64.png",
    "recursos/insignia/insignia_definitiva.webp",
    "recursos/insignia/insignia_definitiva.png",
    "insignia_definitiva.jpg",
};

// Envía el archivo como imagen. false (sin escribir nada) si no es un archivo
// regular o no se puede leer su principio; el tipo sale de sus primeros bytes.
bool enviar_archivo_imagen(plataforma::SocketTcp& conexion, const fs::path& ruta) {
    auto archivo = comun::abrir_archivo_regular(ruta);
    if (!archivo) return false;
    const int fd = archivo->descriptor.fd();
    std::string trozo(static_cast<std::size_t>(std::min<std::uint64_t>(archivo->tamano, TROZO_IMAGEN)), '\0');
    if (!comun::leer_exacto(fd, 0, trozo.data(), trozo.size())) return false;
    const std::string cabecera = cabecera_archivo_en_cache(tipo_imagen(trozo, ruta.native()), archivo->tamano);
    const std::string_view partes[] = {cabecera, trozo};
    if (!conexion.enviar_partes(partes)) return true;
    const std::uint64_t enviado = trozo.size();
    trozo.resize(TROZO_IMAGEN);
    (void)enviar_tramo_archivo(conexion, fd, enviado, archivo->tamano - enviado, trozo);
    return true;
}

}  // namespace

void api_caratula(SolicitudHttp& s) {
    const std::string artista = texto_parametro(s.texto, "artista=").value_or("");
    const std::string titulo = texto_parametro(s.texto, "album=").value_or("");
    // La caché de carátulas primero: sin tocar el cerrojo de la biblioteca.
    if (enviar_archivo_imagen(s.conexion, archivo_caratula_cache(artista, titulo))) return;
    if (s.ctx.biblioteca) {
        if (auto ruta = s.ctx.biblioteca->ruta_caratula_album(artista, titulo))
            if (enviar_archivo_imagen(s.conexion, fs::path(*ruta))) return;
    }
    responder_no_encontrado(s.conexion);
}

void api_foto_artista(SolicitudHttp& s) {
    const std::string clave = texto_parametro(s.texto, "id=").value_or("");
    std::optional<std::string> foto;
    if (s.ctx.biblioteca) {
        // El primero cuyo id o nombre es la clave decide, tenga foto o no.
        for (auto& i : s.ctx.biblioteca->interpretes(std::nullopt, std::nullopt)) {
            if (i.id == clave || i.nombre == clave) {
                foto = std::move(i.foto_local);
                break;
            }
        }
    }
    if (foto && enviar_archivo_imagen(s.conexion, fs::path(*foto))) return;
    responder_no_encontrado(s.conexion);
}

void api_insignia(SolicitudHttp& s) {
    for (std::string_view candidata : CANDIDATAS_INSIGNIA)
        if (enviar_archivo_imagen(s.conexion, fs::path(candidata))) return;
    responder_imagen(s.conexion, "image/png", insignia_integrada());
}

}  // namespace ridazer::remoto
