/*
 * Parses web-service replies strictly and reads optional text fields from them. The parser
 * callback tracks a stack of open containers, so a key listed by the caller that shows up twice in
 * one object rejects the whole text. campo_texto then tells apart three cases for one field of an
 * object: missing or null, text, or some other type.
 */
#include "enriquecedor/respuestas_web.h"

#include <set>
#include <vector>

namespace ridazer::enriquecedor {

using json = nlohmann::json;

std::optional<json> leer_json_estricto(std::string_view texto, std::initializer_list<std::string_view> claves) {
    // Las claves vistas de cada objeto abierto (una lista vacía marca un arreglo).
    std::vector<std::optional<std::set<std::string>>> abiertos;
    // Once set, this flag stays set. Parsing goes on to the end, but the result is dropped at the
    // final check.
    bool repetida = false;
    auto vigilar = [&](int, json::parse_event_t suceso, json& valor) {
        switch (suceso) {
            case json::parse_event_t::object_start: abiertos.emplace_back(std::set<std::string>{}); break;
            case json::parse_event_t::array_start: abiertos.emplace_back(std::nullopt); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!abiertos.empty()) abiertos.pop_back();
                break;
            case json::parse_event_t::key:
                // Only keys named in `claves` are recorded. With "id" listed, {"id":1,"id":2}
                // fails because the second insert returns false, while {"x":1,"x":2} passes.
                if (!abiertos.empty() && abiertos.back() && valor.is_string()) {
                    const std::string& k = valor.get_ref<const std::string&>();
                    for (std::string_view propia : claves)
                        if (k == propia && !abiertos.back()->insert(k).second) repetida = true;
                }
                break;
            default: break;
        }
        // Returning true keeps every parsed value in the result.
        return true;
    };
    // With exceptions off, malformed text or trailing non-blank text gives a discarded value
    // instead of throwing.
    json v = json::parse(texto.begin(), texto.end(), vigilar, false);
    if (v.is_discarded() || repetida) return std::nullopt;
    return v;
}

CampoTexto campo_texto(const json& objeto, const char* clave) {
    CampoTexto c;
    if (!objeto.is_object()) {
        c.legible = false;
        return c;
    }
    auto it = objeto.find(clave);
    // {"a":null} and {} both stay readable with no value. {"a":5} falls through to the next check
    // and becomes unreadable.
    if (it == objeto.end() || it->is_null()) return c;
    if (!it->is_string()) {
        c.legible = false;
        return c;
    }
    c.valor = it->get<std::string>();
    return c;
}

}  // namespace ridazer::enriquecedor
