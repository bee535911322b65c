// Las rutas del catálogo, de las acciones de la biblioteca y de las carpetas de
// música. Cada una toma de la biblioteca copias (bajo su cerrojo, dentro de
// AccesoBiblioteca) y escribe la respuesta sin él.
#include <fmt/format.h>

#include <type_traits>

#include "biblioteca/formas_json.h"
#include "comun/numeros_json.h"
#include "remoto/cache_albumes.h"
#include "remoto/manejadores_rutas.h"
#include "remoto/organo_catalogo_multimedia.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {
namespace {

// Error texts for the catalog routes. SIN_BIBLIOTECA goes out through responder_fallo in the
// route's own failure shape, while the others go out through json_fallo.
constexpr std::string_view SIN_BIBLIOTECA = "La biblioteca no está disponible";
constexpr std::string_view FALTA_ID = "Falta id";
constexpr std::string_view RUTA_REQUERIDA = "Ruta requerida";
constexpr std::string_view SOLO_ESTE_EQUIPO = "Solo se pueden agregar carpetas desde este equipo";

// La biblioteca del contexto; sin ella se contesta el fallo de la ruta.
AccesoBiblioteca* biblioteca_o_fallo(SolicitudHttp& s) {
    // The pointer comes from the context's smart pointer, so it stays valid only as long as s.ctx
    // does. On nullptr the failure has already been written, and the caller must just return.
    if (s.ctx.biblioteca) return s.ctx.biblioteca.get();
    responder_fallo(s.conexion, forma_fallo_de(s.peticion.ruta), SIN_BIBLIOTECA);
    return nullptr;
}

// With no shared track index the active track is reported as 0. The load is relaxed because only
// the number itself is read and nothing else is ordered against it.
std::uint64_t indice_activo(const SolicitudHttp& s) {
    return s.ctx.indice_pista ? s.ctx.indice_pista->load(std::memory_order_relaxed) : 0;
}

// {"carpetas":[…],"ok":true} y, con `pistas_nuevas`, su cuenta.
std::string texto_carpetas(const CarpetasMusica& c, bool con_pistas_nuevas) {
    // Example: folders "/a" and "/b" with pistas_nuevas 3 give
    // {"carpetas":["/a","/b"],"ok":true,"pistas_nuevas":3}. An empty list gives
    // {"carpetas":[],"ok":true}.
    std::string s = "{\"carpetas\":[";
    for (std::size_t i = 0; i < c.carpetas.size(); ++i) {
        if (i > 0) s.push_back(',');
        comun::escribir_texto_json(s, c.carpetas[i]);
    }
    s.append("],\"ok\":true");
    if (con_pistas_nuevas) fmt::format_to(std::back_inserter(s), ",\"pistas_nuevas\":{}", c.pistas_nuevas);
    s.push_back('}');
    return s;
}

void responder_carpetas(SolicitudHttp& s, const comun::Resultado<CarpetasMusica>& r, bool con_pistas_nuevas) {
    // A library error becomes a json_fallo answer with the error's own text, not the route's
    // failure shape.
    if (!r) {
        responder_json(s.conexion, json_fallo(r.error()));
        return;
    }
    responder_json(s.conexion, texto_carpetas(*r, con_pistas_nuevas));
}

template <class Id>
void responder_favorito(SolicitudHttp& s, const Id& id, const comun::Resultado<bool>& r) {
    if (!r) {
        responder_json(s.conexion, json_fallo(r.error()));
        return;
    }
    std::string t = "{\"ok\":true,\"id\":";
    // Album ids are strings and are written through escribir_texto_json. Track ids are integers
    // and are written bare, so track 42 gives {"ok":true,"id":42,"favorito":true}.
    if constexpr (std::is_same_v<Id, std::string>) comun::escribir_texto_json(t, id);
    else fmt::format_to(std::back_inserter(t), "{}", id);
    t.append(*r ? ",\"favorito\":true}" : ",\"favorito\":false}");
    responder_json(s.conexion, t);
}

// "Falta id" sin id (antes de mirar la biblioteca); si no, el cambio y su respuesta.
template <class Id, class Conmutar>
void conmutar_favorito(SolicitudHttp& s, const std::optional<Id>& id, Conmutar conmutar) {
    // The id is checked first, so a request without an id gets "Falta id" even when there is no
    // library.
    if (!id) {
        responder_json(s.conexion, json_fallo(FALTA_ID));
        return;
    }
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    responder_favorito(s, *id, conmutar(*b, *id));
}

}  // namespace

// ---- Catálogo -------------------------------------------------------------

void api_pistas(SolicitudHttp& s) {
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    // Only the first TOPE_FILAS_PISTAS tracks are sent.
    const TramoPistas tramo = b->primeras_pistas(TOPE_FILAS_PISTAS);
    responder_json(s.conexion, texto_pistas_catalogo(tramo, indice_activo(s)));
}

void api_albumes(SolicitudHttp& s) {
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    const std::optional<std::uint64_t> limite = limite_albumes(s.texto);
    // A request with a limit is built fresh each time and never stored in the album cache.
    if (limite) {
        responder_json(s.conexion, texto_catalogo_albumes(b->albumes(), limite));
        return;
    }
    // La generación se lee antes de mirar la biblioteca: si algo la invalida
    // mientras se arma la respuesta, ésta no se guarda.
    const std::uint64_t generacion = generacion_cache_albumes();
    // The cache lookup is keyed by the current album count. On a hit the stored text is sent
    // unchanged.
    if (RespuestaGuardada guardado = leer_cache_albumes(b->contar_albumes())) {
        responder_json(s.conexion, *guardado);
        return;
    }
    const auto albumes = b->albumes();
    // The text is held in a shared const string, so the cache and this response use the same
    // bytes.
    auto texto = std::make_shared<const std::string>(texto_catalogo_albumes(albumes, std::nullopt));
    (void)guardar_cache_albumes(generacion, albumes.size(), texto);
    responder_json(s.conexion, *texto);
}

void api_interpretes(SolicitudHttp& s) {
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    // Both the genre filter and the q filter are optional. A missing parameter passes nullopt to
    // interpretes.
    const auto interpretes = b->interpretes(texto_parametro(s.texto, "genero="), texto_parametro(s.texto, "q="));
    std::string t = "[";
    for (std::size_t i = 0; i < interpretes.size(); ++i) {
        if (i > 0) t.push_back(',');
        biblioteca::serializar_interprete(interpretes[i], t);
    }
    t.push_back(']');
    responder_json(s.conexion, t);
}

void api_estadisticas(SolicitudHttp& s) {
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    std::string t;
    biblioteca::serializar_estadisticas(b->estadisticas(), t);
    responder_json(s.conexion, t);
}

// ---- Acciones -------------------------------------------------------------

void api_escanear(SolicitudHttp& s) {
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    const biblioteca::ResumenEscaneo r = b->reescanear();
    // The cache is invalidated after the rescan finishes, so a listing built from the old catalog
    // is not served afterwards.
    invalidar_cache_albumes();
    // Doubled braces are fmt's escape for literal braces. The object carries the four counters of
    // the scan summary.
    responder_json(s.conexion,
                   fmt::format("{{\"analizadas\":{},\"omitidas_por_mtime\":{},\"actualizadas\":{},\"duracion_ms\":{}}}",
                               r.analizadas, r.omitidas_por_mtime, r.actualizadas, r.duracion_ms));
}

void api_like_pista(SolicitudHttp& s) {
    // Track ids are parsed as int64 and album ids as strings. conmutar_favorito picks the matching
    // output form from the id type.
    conmutar_favorito(s, id_pista_de_peticion(s.texto),
                      [](AccesoBiblioteca& b, std::int64_t id) { return b.conmutar_favorito_pista(id); });
}

void api_like_album(SolicitudHttp& s) {
    conmutar_favorito(s, id_album_de_peticion(s.texto),
                      [](AccesoBiblioteca& b, const std::string& id) { return b.conmutar_favorito_album(id); });
}

// ---- Carpetas de música ---------------------------------------------------

void api_carpetas_musica(SolicitudHttp& s) {
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    // The count is 0 and the flag is false, so the listing has no pistas_nuevas field.
    responder_json(s.conexion, texto_carpetas(CarpetasMusica{b->raices_musica(), 0}, false));
}

void api_carpetas_musica_agregar(SolicitudHttp& s) {
    // Una carpeta del disco sólo la elige quien está delante del equipo.
    if (!s.conexion.par_es_bucle_local()) {
        responder_json(s.conexion, json_fallo(SOLO_ESTE_EQUIPO));
        return;
    }
    const auto ruta = ruta_de_cuerpo(s.texto);
    if (!ruta) {
        responder_json(s.conexion, json_fallo(RUTA_REQUERIDA));
        return;
    }
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    // Adding and restoring report pistas_nuevas, and removing does not.
    responder_carpetas(s, b->agregar_carpeta_musica(*ruta), true);
}

void api_carpetas_musica_eliminar(SolicitudHttp& s) {
    const auto ruta = ruta_de_cuerpo(s.texto);
    if (!ruta) {
        responder_json(s.conexion, json_fallo(RUTA_REQUERIDA));
        return;
    }
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    responder_carpetas(s, b->eliminar_carpeta_musica(*ruta), false);
}

void api_carpetas_musica_restaurar(SolicitudHttp& s) {
    auto* b = biblioteca_o_fallo(s);
    if (!b) return;
    responder_carpetas(s, b->restaurar_carpeta_musica_defecto(), true);
}

}  // namespace ridazer::remoto
