/*
 * Fetches a track's lyrics from LRCLIB. It builds performer candidates from the credit, calls
 * "/api/get" with each candidate and the cleaned title, and returns the first record that has
 * lyrics. If none does, it makes one "/api/search" on the first candidate and keeps that search's
 * first result. Replies are parsed strictly, and a failed request just moves on to the next
 * attempt.
 */
#include "enriquecedor/lrclib.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "enriquecedor/busquedas_web.h"
#include "enriquecedor/respuestas_web.h"
#include "lib/curl/cliente_http.h"
#include "musica/titulo_pista.h"

namespace ridazer::enriquecedor {

namespace {

using json = nlohmann::json;

// Appends only unseen values, so candidates keep the order they were first found in.
void anadir(std::vector<std::string>& lista, std::string candidato) {
    if (std::find(lista.begin(), lista.end(), candidato) == lista.end()) lista.push_back(std::move(candidato));
}

// Rejects the record if either lyric field fails campo_texto's legibility check; otherwise both
// values pass through as read.
std::optional<RespuestaLrcLib> registro(const json& v) {
    const CampoTexto llana = campo_texto(v, "plainLyrics");
    const CampoTexto sincronizada = campo_texto(v, "syncedLyrics");
    if (!llana.legible || !sincronizada.legible) return std::nullopt;
    return RespuestaLrcLib{llana.valor, sincronizada.valor};
}

// Any request whose result is not ok yields nothing, and the body is capped at TOPE_TEXTO.
std::optional<std::string> pedir(const std::string& url, const DireccionesWeb& d, std::chrono::milliseconds plazo) {
    lib::curl::PeticionHttp p;
    p.url = url;
    p.cabeceras = {{"User-Agent", agente_producto(d)}};
    p.plazo = plazo;
    p.tope_cuerpo = TOPE_TEXTO;
    auto r = lib::curl::enviar_peticion(p);
    if (!r.ok()) return std::nullopt;
    return std::move(r.cuerpo);
}

}  // namespace

std::vector<std::string> candidatos_artista_lrclib(std::string_view credito) {
    std::vector<std::string> r{artista_principal(credito)};
    if (credito.find(',') != std::string_view::npos) {
        std::size_t inicio = 0;
        for (;;) {
            const std::size_t coma = credito.find(',', inicio);
            // On the last piece coma is npos, so coma - inicio wraps to a huge length and substr
            // takes everything to the end.
            std::string c = artista_principal(credito.substr(inicio, coma - inicio));
            if (!c.empty()) anadir(r, std::move(c));
            if (coma == std::string_view::npos) break;
            inicio = coma + 1;
        }
    }
    // The match is case-sensitive, and " Ft" is tried only when " feat" is absent. For "A, B feat
    // C" this adds the principal of "A, B".
    std::size_t corte = credito.find(" feat");
    if (corte == std::string_view::npos) corte = credito.find(" Ft");
    if (corte != std::string_view::npos) anadir(r, artista_principal(credito.substr(0, corte)));
    return r;
}

std::optional<RespuestaLrcLib> leer_respuesta_lrclib(std::string_view texto) {
    const auto v = leer_json_estricto(texto, {"plainLyrics", "syncedLyrics"});
    if (!v || !v->is_object()) return std::nullopt;
    return registro(*v);
}

// One unreadable entry discards the whole list, not just that entry.
std::optional<std::vector<RespuestaLrcLib>> leer_busqueda_lrclib(std::string_view texto) {
    const auto v = leer_json_estricto(texto, {"plainLyrics", "syncedLyrics"});
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<RespuestaLrcLib> r;
    for (const json& e : *v) {
        auto reg = registro(e);
        if (!reg) return std::nullopt;
        r.push_back(std::move(*reg));
    }
    return r;
}

std::optional<RespuestaLrcLib> buscar_letra_lrclib(std::string_view credito, std::string_view titulo,
                                                   const DireccionesWeb& d, std::chrono::milliseconds plazo) {
    const std::vector<std::string> artistas = candidatos_artista_lrclib(credito);
    const std::string limpio = musica::limpiar_titulo_pista(titulo);
    for (const std::string& a : artistas) {
        const auto cuerpo =
            pedir(d.lrclib + "/api/get?artist_name=" + escapar_para_direccion(a) + "&track_name=" + escapar_para_direccion(limpio), d, plazo);
        if (!cuerpo) continue;
        if (auto r = leer_respuesta_lrclib(*cuerpo); r && r->tiene_letra()) return r;
    }
    // artistas always has the whole-credit candidate first, so front() is never taken on an empty
    // vector.
    const auto cuerpo = pedir(d.lrclib + "/api/search?q=" + escapar_para_direccion(artistas.front() + " " + limpio), d, plazo);
    if (!cuerpo) return std::nullopt;
    auto lista = leer_busqueda_lrclib(*cuerpo);
    // Only the first result counts, even if a later one has lyrics.
    if (!lista || lista->empty() || !lista->front().tiene_letra()) return std::nullopt;
    return std::move(lista->front());
}

}  // namespace ridazer::enriquecedor
