/*
 * Sends one text to the external translator and joins the Spanish pieces from the first nested
 * list of the reply into one string, or gives nothing when the request, the JSON shape or the
 * joined text is unusable.
 */
#include "enriquecedor/traductor_web.h"

#include <nlohmann/json.hpp>

#include "comun/texto_url.h"
#include "comun/texto_utf8.h"
#include "lib/curl/cliente_http.h"

namespace ridazer::enriquecedor {

namespace {

using json = nlohmann::json;

// 4 << 20 is 4,194,304 bytes. A longer reply is cut off and the request fails.
constexpr std::size_t TOPE_RESPUESTA = 4u << 20;

}  // namespace

std::optional<std::string> solicitar_traduccion(std::string_view texto, const DireccionesWeb& d,
                                                std::chrono::milliseconds plazo, bool* plazo_agotado) {
    lib::curl::PeticionHttp p;
    p.url = d.traductor + "/translate_a/single?client=gtx&sl=auto&tl=es&dt=t&q=" + comun::a_hexadecimal(texto);
    p.cabeceras = {{"User-Agent", std::string(AGENTE_NAVEGADOR)}};
    p.plazo = plazo;
    p.tope_cuerpo = TOPE_RESPUESTA;
    const auto r = lib::curl::enviar_peticion(p);
    // This is written before the ok() check, so the caller learns about a timeout even when
    // nothing is returned.
    if (plazo_agotado) *plazo_agotado = r.plazo_agotado;
    if (!r.ok()) return std::nullopt;
    const json v = json::parse(r.cuerpo, nullptr, false);
    // A reply such as [[["Hola ","Hello"],["mundo","world"]],...] passes this check, and the loop
    // below joins it into "Hola mundo".
    if (v.is_discarded() || !v.is_array() || v.empty() || !v[0].is_array()) return std::nullopt;
    std::string juntado;
    for (const json& e : v[0])
        if (e.is_array() && !e.empty() && e[0].is_string()) juntado += e[0].get_ref<const std::string&>();
    // A reply made only of blanks counts as no translation.
    if (comun::en_blanco(juntado)) return std::nullopt;
    return juntado;
}

}  // namespace ridazer::enriquecedor
