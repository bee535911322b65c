/*
 * Builds query text and URLs for public music services and reads their JSON replies. Every search
 * goes through pedir and pedir_json, which send one GET with a User-Agent, a deadline and a body
 * cap, and return a strictly parsed body only for a good reply. Each search checks the shape of
 * the whole list: one unreadable entry discards the reply, and only the first entry is used. Title
 * cleanup runs three passes (brackets, edition parentheses, disc marker) and then re-joins the
 * words with single spaces.
 */
#include "enriquecedor/busquedas_web.h"

#include <array>

#include <nlohmann/json.hpp>

#include "biblioteca/claves_texto.h"
#include "comun/texto_url.h"
#include "comun/texto_utf8.h"
#include "enriquecedor/respuestas_web.h"
#include "lib/curl/cliente_http.h"

namespace ridazer::enriquecedor {

namespace {

using json = nlohmann::json;

// Matched against the lowercased text inside the parentheses, so "Deluxe Edition" and "FLAC" both
// qualify.
constexpr std::array<std::string_view, 4> PALABRAS_EDICION = {"remaster", "deluxe", "edition", "flac"};
// Markers are tried in this order. The first one found anywhere wins, not the one earliest in the
// title.
constexpr std::array<std::string_view, 10> MARCADORES_DISCO = {"disc 1", "disc 2", "disc 3", "cd 1",  "cd 2",
                                                               "cd 3",   "cd1",    "cd2",    "disc1", "disc2"};

void reemplazar_todo(std::string& t, std::string_view de, std::string_view a) {
    // Searching resumes after the inserted text, so replacing "%" with "%25" never rescans its own
    // output.
    for (std::size_t i = t.find(de); i != std::string::npos; i = t.find(de, i + a.size())) t.replace(i, de.size(), a);
}

std::string codificar_resto(std::string_view t) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(t.size());
    for (unsigned char c : t) {
        // These bytes become uppercase %XX: those below 0x21 (controls and space), those above
        // 0x7E (DEL and every non-ASCII byte), and the quote and angle characters. "%" is left
        // alone so earlier escapes survive. For example, byte 0xC3 becomes "%C3".
        if (c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>') {
            r += '%';
            r += HEX[c >> 4];
            r += HEX[c & 0x0F];
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

lib::curl::ResultadoHttp pedir(const std::string& url, std::string_view agente, std::chrono::milliseconds plazo,
                               std::size_t tope = TOPE_TEXTO) {
    lib::curl::PeticionHttp p;
    p.url = url;
    p.cabeceras = {{"User-Agent", std::string(agente)}};
    p.plazo = plazo;
    p.tope_cuerpo = tope;
    return lib::curl::enviar_peticion(p);
}

// El cuerpo de una respuesta buena leído de forma estricta; nada si falla.
std::optional<json> pedir_json(const std::string& url, std::string_view agente, std::chrono::milliseconds plazo,
                               std::initializer_list<std::string_view> claves) {
    const auto r = pedir(url, agente, plazo);
    // A reply that is not ok gives nothing, and its body is never parsed. The claves list goes
    // straight to leer_json_estricto.
    if (!r.ok()) return std::nullopt;
    return leer_json_estricto(r.cuerpo, claves);
}

// Una lista opcional de objetos: falta o null → vacía; otro tipo → ilegible.
std::optional<json> lista_opcional(const json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    // A missing or null list counts as an empty array, so an empty search reads as no hits rather
    // than as an unreadable reply.
    if (it == objeto.end() || it->is_null()) return json::array();
    if (!it->is_array()) return std::nullopt;
    return *it;
}

// El texto en minúsculas Unicode y, por cada byte suyo, el byte del original
// donde empieza el carácter que lo produjo.
std::pair<std::string, std::vector<std::size_t>> minusculas_con_origen(std::string_view t) {
    std::pair<std::string, std::vector<std::size_t>> r;
    std::size_t i = 0;
    while (i < t.size()) {
        char32_t c = 0;
        std::size_t n = comun::decodificar_utf8(t, i, c);
        // A byte that does not start a valid sequence is taken alone, so the loop always advances.
        if (n == 0) n = 1;
        const std::string bajo = biblioteca::minusculas(t.substr(i, n));
        r.first += bajo;
        // Lowercasing can change the byte length, so each output byte records the input offset of
        // its character. The caller then cuts the original text at origen[k].
        r.second.insert(r.second.end(), bajo.size(), i);
        i += n;
    }
    return r;
}

}  // namespace

std::string escapar_consulta(std::string_view texto) {
    std::string t(texto);
    // "%" must be escaped first, or the "%" inside "%20" would be escaped again. Example: "AC &
    // DC?" becomes "AC%20%26%20DC%3F".
    reemplazar_todo(t, "%", "%25");
    reemplazar_todo(t, " ", "%20");
    reemplazar_todo(t, "&", "%26");
    reemplazar_todo(t, "\"", "%22");
    reemplazar_todo(t, "?", "%3F");
    reemplazar_todo(t, "#", "%23");
    reemplazar_todo(t, "+", "%2B");
    return t;
}

std::string escapar_para_direccion(std::string_view texto) { return codificar_resto(escapar_consulta(texto)); }

std::string artista_principal(std::string_view credito) {
    std::string_view t = biblioteca::recortar(credito);
    // The comma cut comes before the ampersand cut. "A & B, C" becomes "A & B" and then "A".
    if (auto k = t.find(','); k != std::string_view::npos) t = biblioteca::recortar(t.substr(0, k));
    if (auto k = t.find('&'); k != std::string_view::npos) t = biblioteca::recortar(t.substr(0, k));
    return std::string(t);
}

std::string limpiar_titulo_busqueda(std::string_view titulo) {
    std::string t(titulo);
    for (;;) {
        // Every complete [...] group becomes a space. An unmatched "[" ends the pass.
        const std::size_t abre = t.find('[');
        if (abre == std::string::npos) break;
        const std::size_t cierra = t.find(']', abre);
        if (cierra == std::string::npos) break;
        t.replace(abre, cierra - abre + 1, " ");
    }
    for (;;) {
        // Only the first "(" is checked on each pass. The loop stops at the first group with
        // neither a digit nor an edition word, so any groups after it are kept.
        const std::size_t abre = t.find('(');
        if (abre == std::string::npos) break;
        const std::size_t cierra = t.find(')', abre);
        if (cierra == std::string::npos) break;
        const std::string_view dentro = std::string_view(t).substr(abre + 1, cierra - abre - 1);
        bool quitar = dentro.find_first_of("0123456789") != std::string_view::npos;
        const std::string bajo = biblioteca::minusculas(dentro);
        for (std::string_view p : PALABRAS_EDICION) quitar = quitar || bajo.find(p) != std::string::npos;
        if (!quitar) break;
        t.replace(abre, cierra - abre + 1, " ");
    }
    // Example: "Live-CD2" lowercases to "live-cd2", where "cd2" is found at offset 5. The original
    // is cut to "Live-" and the trailing dash is dropped, giving "Live".
    const auto [bajo, origen] = minusculas_con_origen(t);
    for (std::string_view marca : MARCADORES_DISCO) {
        const std::size_t k = bajo.find(marca);
        if (k == std::string::npos) continue;
        t.resize(origen[k]);
        while (!t.empty() && t.back() == '-') t.pop_back();
        t = std::string(biblioteca::recortar(t));
        break;
    }
    std::string r;
    // Joining with one space collapses the extra spaces left by the removals.
    for (std::string_view palabra : biblioteca::dividir_palabras(t)) {
        if (!r.empty()) r += ' ';
        r += palabra;
    }
    return r;
}

comun::Resultado<std::vector<std::uint8_t>> descargar_bytes_url(const std::string& direccion) {
    const auto r = pedir(direccion, AGENTE_NAVEGADOR, PLAZO_DESCARGA, TOPE_IMAGEN);
    using E = lib::curl::ResultadoHttp::Estado;
    // Only these two states count as failures. Any other state returns the body bytes.
    if (r.estado == E::FalloPeticion) return comun::Fallo("Error descargando imagen " + direccion + ": " + r.causa);
    if (r.estado == E::FalloLectura) return comun::Fallo("Error leyendo bytes: " + r.causa);
    return std::vector<std::uint8_t>(r.cuerpo.begin(), r.cuerpo.end());
}

std::optional<std::string> buscar_portada_itunes(std::string_view artista, std::string_view titulo,
                                                 const DireccionesWeb& d) {
    const std::string q = escapar_para_direccion(std::string(artista) + " " + std::string(titulo));
    const auto v = pedir_json(d.itunes + "/search?term=" + q + "&entity=album&limit=1", AGENTE_NAVEGADOR,
                              PLAZO_BUSQUEDA, {"resultCount", "results", "artworkUrl100"});
    if (!v || !v->is_object()) return std::nullopt;
    // A missing or null resultCount leaves cuenta at 0, which rejects the search even if results
    // has entries.
    std::uint64_t cuenta = 0;
    if (auto it = v->find("resultCount"); it != v->end() && !it->is_null()) {
        if (!it->is_number_unsigned()) return std::nullopt;  // negativo, con decimales o con exponente
        cuenta = it->get<std::uint64_t>();
    }
    const auto resultados = lista_opcional(*v, "results");
    if (!resultados) return std::nullopt;
    std::optional<std::string> primera;
    for (std::size_t i = 0; i < resultados->size(); ++i) {
        // Every result needs a readable artworkUrl100, even though only the first is kept.
        const CampoTexto c = campo_texto((*resultados)[i], "artworkUrl100");
        if (!c.legible) return std::nullopt;
        if (i == 0) primera = c.valor;
    }
    if (cuenta == 0 || !primera) return std::nullopt;
    // Changes the size token in the address: ".../100x100bb.jpg" becomes ".../600x600bb.jpg". An
    // address without the token is returned unchanged.
    reemplazar_todo(*primera, "100x100bb", "600x600bb");
    return primera;
}

std::optional<std::string> buscar_portada_deezer(std::string_view artista, std::string_view titulo,
                                                 const DireccionesWeb& d) {
    const std::string q = escapar_para_direccion(std::string(artista) + " " + std::string(titulo));
    const auto v = pedir_json(d.deezer + "/search/album?q=" + q + "&limit=1", AGENTE_NAVEGADOR, PLAZO_BUSQUEDA,
                              {"data", "cover_big"});
    if (!v || !v->is_object()) return std::nullopt;
    const auto datos = lista_opcional(*v, "data");
    if (!datos) return std::nullopt;
    std::optional<std::string> primera;
    for (std::size_t i = 0; i < datos->size(); ++i) {
        const CampoTexto c = campo_texto((*datos)[i], "cover_big");
        if (!c.legible) return std::nullopt;
        if (i == 0) primera = c.valor;
    }
    // There is no count field here. An empty data list gives nothing because primera stays unset.
    return primera;
}

std::optional<std::string> buscar_portada_musicbrainz(std::string_view artista, std::string_view titulo,
                                                      const DireccionesWeb& d) {
    // Artist and title become quoted field searches. Any quote inside them is escaped to %22 along
    // with the rest.
    const std::string consulta = "artist:\"" + std::string(artista) + "\" AND releasegroup:\"" + std::string(titulo) + "\"";
    const auto v = pedir_json(d.musicbrainz + "/ws/2/release-group?query=" + escapar_para_direccion(consulta) +
                                  "&fmt=json",
                              agente_producto(d), PLAZO_BUSQUEDA, {"release-groups", "id"});
    if (!v || !v->is_object()) return std::nullopt;
    const auto grupos = lista_opcional(*v, "release-groups");
    if (!grupos || grupos->empty()) return std::nullopt;
    std::string primero;
    for (std::size_t i = 0; i < grupos->size(); ++i) {
        const CampoTexto c = campo_texto((*grupos)[i], "id");
        if (!c.legible || !c.valor) return std::nullopt;  // el id es obligatorio en cada grupo
        if (i == 0) primero = *c.valor;
    }
    // The id goes through comun::a_hexadecimal before it becomes a path segment.
    return d.coverart + "/release-group/" + comun::a_hexadecimal(primero) + "/front-500";
}

std::optional<ResumenWikipedia> buscar_resumen_wikipedia(std::string_view titulo, const DireccionesWeb& d) {
    std::string t = escapar_consulta(titulo);
    reemplazar_todo(t, "/", "%2F");  // "AC/DC" es una página, no dos segmentos
    // A title that is exactly "." or ".." would be read as a dot segment of the path, so its dots
    // are escaped.
    if (t == "." || t == "..") reemplazar_todo(t, ".", "%2E");
    const std::string ruta = "/api/rest_v1/page/summary/" + codificar_resto(t);
    // The Spanish base is tried first. A malformed field, or an empty or missing extract, moves on
    // to the English base.
    for (const std::string* base : {&d.wikipedia_es, &d.wikipedia_en}) {
        const auto v = pedir_json(*base + ruta, agente_producto(d), PLAZO_WIKIPEDIA, {"extract", "thumbnail", "source"});
        if (!v || !v->is_object()) continue;
        const CampoTexto extracto = campo_texto(*v, "extract");
        if (!extracto.legible) continue;
        std::optional<std::string> miniatura;
        if (auto it = v->find("thumbnail"); it != v->end() && !it->is_null()) {
            // A thumbnail that is present but is not an object discards this base's entire reply.
            if (!it->is_object()) continue;
            const CampoTexto fuente = campo_texto(*it, "source");
            if (!fuente.legible) continue;
            miniatura = fuente.valor;
        }
        if (!extracto.valor || extracto.valor->empty()) continue;
        return ResumenWikipedia{*extracto.valor, miniatura};
    }
    return std::nullopt;
}

}  // namespace ridazer::enriquecedor
