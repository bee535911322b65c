/*
 * Builds the JSON answer for the lyrics route and the translation route. A track is first resolved
 * from the active library list under the manager lock. Its stored lyric and analysis are then read
 * from the database, and the lyric is taken from the first source that works: the stored lyric,
 * the ".lrc" beside the file, the file's tags, the web (an LRCLIB exact lookup, then an LRCLIB
 * search, then a plain-text lyrics service), and finally a generated harmonic guide. Every web
 * request and translation in one request goes through a single SalidaFuera, which takes at most
 * one turn from the shared CupoLlamadasFuera and stops outside calls after the first timeout.
 * Results are written back to the database and the ".lrc". ObjetoJson writes the reply key by key,
 * and JsonNormalizados caches re-serialised chord and section JSON up to a byte cap.
 */
#include "remoto/organo_lirico_musical_letra.h"

#include <charconv>
#include <functional>

#include <nlohmann/json.hpp>

#include "biblioteca/claves_texto.h"
#include "biblioteca/extractor_metadatos.h"
#include "comun/archivo_regular.h"
#include "comun/numeros_json.h"
#include "comun/texto_ascii.h"
#include "comun/texto_url.h"
#include "comun/texto_utf8.h"
#include "enriquecedor/lrclib.h"
#include "enriquecedor/respuestas_web.h"
#include "enriquecedor/traductor_web.h"
#include "lib/curl/cliente_http.h"
#include "musica/analizador_acustico_offline.h"
#include "musica/guia_armonica.h"
#include "musica/letras/archivo_lrc.h"
#include "musica/letras/texto_lrc.h"
#include "musica/letras/traduccion.h"
#include "musica/registros_analisis.h"
#include "musica/titulo_pista.h"
#include "remoto/organo_lirico_musical.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {

namespace {

using ojson = nlohmann::ordered_json;
using musica::LetraHallada;

// 4 << 20 is 4194304 bytes, the largest body accepted from any outside lyrics or search request.
constexpr std::size_t TOPE_RESPUESTA_WEB = 4u << 20;

std::string_view recortar(std::string_view t) { return biblioteca::recortar(t); }
using comun::en_blanco;


// Linear deduplication that keeps insertion order, so the first and preferred candidate stays
// first.
void anadir(std::vector<std::string>& lista, std::string c) {
    for (const auto& e : lista)
        if (e == c) return;
    lista.push_back(std::move(c));
}

// Una letra guardada, del ".lrc" o de una etiqueta sirve si no es una guía
// generada; una vacía también sirve (es la letra de la pista: nada).
bool letra_util(std::string_view t) { return en_blanco(t) || !musica::es_guia_generada(t); }

// Lo que una petición lleva hecho con las llamadas de fuera: su turno del cupo
// y si alguna se quedó sin plazo (entonces no se llama más).
class SalidaFuera {
public:
    explicit SalidaFuera(CupoLlamadasFuera& cupo) : cupo_(cupo) {}
    // The turn is requested lazily on the first call and kept in turno_ for the object's lifetime.
    // A refused attempt is not retried, so a full quota means no outside calls for the rest of the
    // request.
    bool puede() {
        if (corte_) return false;
        if (!intentado_) {
            turno_ = cupo_.intentar();
            intentado_ = true;
        }
        return turno_.has_value();
    }
    bool sin_turno() const { return intentado_ && !turno_; }
    // The flag is sticky: one timed-out call is enough to stop every later call in the same
    // request.
    void anotar(bool plazo_agotado) { corte_ = corte_ || plazo_agotado; }
    bool cortada() const { return corte_; }

private:
    CupoLlamadasFuera& cupo_;
    std::optional<CupoLlamadasFuera::Turno> turno_;
    bool intentado_ = false;
    bool corte_ = false;
};

// El traductor a través de la salida de la petición.
musica::SolicitudTraduccion traductor(SalidaFuera& salida, const OpcionesLetras& o) {
    // The function captures salida and o by reference, so it must not outlive them. In both routes
    // it lives only within the same scope.
    return [&salida, &o](std::string_view t) -> std::optional<std::string> {
        if (!salida.puede()) return std::nullopt;
        bool agotado = false;
        auto r = enriquecedor::solicitar_traduccion(t, o.direcciones, o.plazo_traduccion, &agotado);
        salida.anotar(agotado);
        return r;
    };
}

// Returns nothing when there is no turn, when calls have been cut off, or when the request fails.
// The timeout is recorded before checking ok, so a failed call that ran out of time still stops
// the calls after it.
std::optional<std::string> pedir(SalidaFuera& salida, const std::string& url, std::optional<std::string> agente,
                                 std::chrono::milliseconds plazo) {
    if (!salida.puede()) return std::nullopt;
    lib::curl::PeticionHttp p;
    p.url = url;
    if (agente) p.cabeceras = {{"User-Agent", std::move(*agente)}};
    p.plazo = plazo;
    p.tope_cuerpo = TOPE_RESPUESTA_WEB;
    auto r = lib::curl::enviar_peticion(p);
    salida.anotar(r.plazo_agotado);
    if (!r.ok()) return std::nullopt;
    return std::move(r.cuerpo);
}

// Lo que trae un registro de LRCLIB: la sincronizada si no está en blanco, si no la llana.
std::optional<LetraHallada> de_lrclib(const enriquecedor::RespuestaLrcLib& r) {
    if (r.letra_sincronizada && !en_blanco(*r.letra_sincronizada))
        return musica::letra_de_texto(*r.letra_sincronizada, true);
    if (r.letra_llana && !en_blanco(*r.letra_llana)) return musica::letra_de_texto(*r.letra_llana, false);
    return std::nullopt;
}

// Three passes run in order. First, LRCLIB /api/get for every artist × title candidate pair.
// Second, /api/search with the first artist and each title, taking only the first hit. Third, the
// text service at /v1/artist/title. For example, 2 artists and 3 titles allow up to 6 + 3 + 3 = 12
// requests. After a cutoff, pedir returns nothing immediately, so the remaining loop iterations
// make no calls.
std::optional<LetraHallada> buscar_en_web(SalidaFuera& salida, const OpcionesLetras& o, std::string_view artista,
                                          std::string_view titulo) {
    const auto artistas = candidatos_artista_letra(artista);
    const auto titulos = candidatos_titulo_letra(titulo);
    const auto& d = o.direcciones;
    const std::string agente = enriquecedor::agente_producto(d);
    for (const auto& a : artistas)
        for (const auto& t : titulos) {
            const auto cuerpo = pedir(salida,
                                      d.lrclib + "/api/get?artist_name=" + comun::a_hexadecimal(a) +
                                          "&track_name=" + comun::a_hexadecimal(t),
                                      agente, o.plazo_web);
            if (!cuerpo) continue;
            if (auto r = enriquecedor::leer_respuesta_lrclib(*cuerpo))
                if (auto l = de_lrclib(*r)) return l;
        }
    for (const auto& t : titulos) {
        const auto cuerpo =
            pedir(salida, d.lrclib + "/api/search?q=" + comun::a_hexadecimal(artistas.front() + " " + t), agente,
                  o.plazo_web);
        if (!cuerpo) continue;
        if (auto lista = enriquecedor::leer_busqueda_lrclib(*cuerpo); lista && !lista->empty())
            if (auto l = de_lrclib(lista->front())) return l;
    }
    for (const auto& t : titulos) {
        const auto cuerpo = pedir(
            salida, d.letras_texto + "/v1/" + comun::a_hexadecimal(artistas.front()) + "/" + comun::a_hexadecimal(t),
            std::nullopt, o.plazo_web);
        if (!cuerpo) continue;
        const auto v = nlohmann::json::parse(*cuerpo, nullptr, false);
        // Bodies that are not JSON, or that are not a JSON object, are skipped, and the next title
        // is tried.
        if (v.is_discarded() || !v.is_object()) continue;
        auto it = v.find("lyrics");
        if (it == v.end() || !it->is_string() || en_blanco(it->get_ref<const std::string&>())) continue;
        return musica::estampar_letra_sintetica(it->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// La pista pedida (copia tomada bajo el cerrojo del gestor) y su análisis guardado.
struct PistaResuelta {
    biblioteca::PistaBiblioteca pista;
    std::optional<biblioteca::AnalisisMusical> analisis;
};

// Lookup priority: an id first; otherwise artist plus title, both non-empty and compared
// case-insensitively in ASCII; otherwise the player's index into the active list. An id that is
// given but not found returns nothing and does not fall back to the other two. The track is copied
// so the caller can release the manager lock, and analisis is left empty for the caller to fill.
std::optional<PistaResuelta> resolver_pista(biblioteca::GestorBiblioteca& g, std::optional<std::int64_t> id,
                                            std::string_view artista, std::string_view titulo, std::uint64_t indice) {
    const auto* lista = biblioteca::lista_activa(g);
    if (lista == nullptr) return std::nullopt;
    const biblioteca::PistaBiblioteca* hallada = nullptr;
    if (id) {
        for (const auto& p : *lista)
            if (p.id == *id) {
                hallada = &p;
                break;
            }
    } else if (!artista.empty() && !titulo.empty()) {
        for (const auto& p : *lista)
            if (comun::iguales_sin_mayusculas_ascii(p.artista, artista) && comun::iguales_sin_mayusculas_ascii(p.titulo, titulo)) {
                hallada = &p;
                break;
            }
    } else if (indice < lista->size()) {
        hallada = &(*lista)[indice];
    }
    if (hallada == nullptr) return std::nullopt;
    return PistaResuelta{*hallada, std::nullopt};
}

// La entrada de la guía sin análisis útil: 60 pasos de dos segundos.
musica::AnalisisAcustico analisis_por_omision(const std::optional<biblioteca::AnalisisMusical>& guardado) {
    static constexpr std::string_view CICLO[] = {"E5", "A5", "E5", "B5", "A5", "E5"};
    musica::AnalisisAcustico a;
    // Chord times are 0, 2, … 118 seconds, and the names repeat every six steps. For example, k =
    // 7 gives time 14 with "A5".
    for (int k = 0; k < 60; ++k)
        a.acordes.push_back({static_cast<float>(2 * k), std::string(CICLO[k % 6]), {4, 9, 11}});
    a.tonalidad = "E Major";
    a.compas = "4/4";
    a.bpm = 120.0;
    // A stored analysis replaces the defaults for tonality, meter, BPM and the instrumental flag,
    // but never the placeholder chords.
    if (guardado) {
        if (guardado->tonalidad) a.tonalidad = *guardado->tonalidad;
        a.compas = guardado->compas;
        a.bpm = guardado->bpm;
        a.es_instrumental = guardado->es_instrumental;
    }
    return a;
}

// Priority: the freshly computed analysis, then the stored chords if they parse and are non-empty
// (with the stored sections only when those also parse), then the defaults. A stored analysis with
// empty or unreadable chords goes through analisis_por_omision, so its metadata is still used.
musica::AnalisisAcustico entrada_guia(const std::optional<musica::AnalisisAcustico>& nuevo,
                                      const std::optional<biblioteca::AnalisisMusical>& guardado) {
    if (nuevo) return *nuevo;
    if (guardado && guardado->acordes_json) {
        auto acordes = musica::leer_lista_acordes(*guardado->acordes_json);
        if (acordes.ok() && !acordes->empty()) {
            musica::AnalisisAcustico a;
            a.tonalidad = guardado->tonalidad.value_or("E Major");
            a.compas = guardado->compas;
            a.acordes = std::move(acordes).valor();
            if (guardado->secciones_json)
                if (auto s = musica::leer_lista_secciones(*guardado->secciones_json); s.ok()) a.secciones = std::move(*s);
            a.bpm = guardado->bpm;
            a.es_instrumental = guardado->es_instrumental;
            return a;
        }
    }
    return analisis_por_omision(guardado);
}

void guardar_letra(biblioteca::BaseDatosCompartida* base, std::int64_t id, std::string_view letra,
                   const std::optional<std::string>& espanol, bool sincronizada) {
    // Without a database nothing is written. The write result is ignored, and the database lock is
    // held only for this one call.
    if (base == nullptr) return;
    auto bd = base->bloquear();
    (void)biblioteca::guardar_letra_pista(*bd, id, letra, espanol, sincronizada);
}

// Un objeto JSON escrito clave a clave: cada valor con el mismo volcado que
// tendría dentro de un `ojson` entero, de modo que los bytes son los mismos.
class ObjetoJson {
public:
    ObjetoJson() { texto_.reserve(16384); }
    // The first key opens the brace and every later key is preceded by a comma. The key is written
    // without escaping, so keys must be plain JSON-safe text.
    ObjetoJson& crudo(std::string_view clave, std::string_view json) {
        texto_ += texto_.empty() ? "{\"" : ",\"";
        texto_ += clave;
        texto_ += "\":";
        texto_ += json;
        return *this;
    }
    ObjetoJson& valor(std::string_view clave, const ojson& v) { return crudo(clave, v.dump()); }
    // Un texto: el volcado JSON rechaza uno que no es UTF-8; el escrito es el mismo.
    ObjetoJson& texto(std::string_view clave, std::string_view t) {
        if (!comun::es_utf8_valido(t)) throw FalloVolcado();
        // Appending an empty value leaves the text ready for escribir_texto_json to add the quoted
        // string.
        crudo(clave, {});
        comun::escribir_texto_json(texto_, t);
        return *this;
    }
    ObjetoJson& normalizado(std::string_view clave, const JsonNormalizado& n) {
        // Text that could not be dumped aborts the whole object through FalloVolcado, and the
        // caller turns that into its "not found" reply.
        if (!n.volcable) throw FalloVolcado();
        return crudo(clave, n.json);
    }
    struct FalloVolcado {};
    // The buffer is moved out, so the object must not be used after this call.
    std::string terminar() {
        texto_ += '}';
        return std::move(texto_);
    }

private:
    std::string texto_;
};

JsonNormalizado normalizar_opcional(JsonNormalizados& hechos, const std::optional<std::string>& t) {
    // An absent value is written as JSON null and does not count as a non-empty list.
    return t ? hechos.normalizar(*t) : JsonNormalizado{"null", false};
}

}  // namespace

std::optional<CupoLlamadasFuera::Turno> CupoLlamadasFuera::intentar() {
    // compare_exchange_weak reloads libres when it fails, so the loop re-checks the bound and the
    // counter never drops below zero. For example, with one free slot and two threads, one thread
    // gets the turn and the other sees 0 and gets nothing.
    int libres = libres_.load();
    while (libres > 0)
        if (libres_.compare_exchange_weak(libres, libres - 1)) return Turno(this);
    return std::nullopt;
}

JsonNormalizado normalizar_json(std::string_view texto) {
    // ordered_json keeps the key order of the input, so re-dumping changes only formatting.
    const ojson v = ojson::parse(texto, nullptr, false);
    if (v.is_discarded()) return {"null", false, true};
    // Only a non-empty array counts as a usable list. Unparseable text becomes "null", not a list,
    // but is still dumpable.
    const bool lista = v.is_array() && !v.empty();
    try {
        return {v.dump(), lista, true};
    } catch (const nlohmann::json::exception&) {
        return {std::string(), lista, false};
    }
}

JsonNormalizado JsonNormalizados::normalizar(std::string_view texto) {
    std::string clave(texto);
    {
        std::lock_guard<std::mutex> g(m_);
        if (auto it = hechos_.find(clave); it != hechos_.end()) return it->second;
    }
    // Two threads may normalise the same text at once. emplace keeps the first entry and adds
    // bytes only when it really inserts, so the byte count stays accurate.
    JsonNormalizado n = normalizar_json(texto);  // fuera del cerrojo: es lo caro
    std::lock_guard<std::mutex> g(m_);
    const std::size_t bytes = clave.size() + n.json.size();
    // Crossing the cap empties the entire cache rather than evicting single entries. For example,
    // at TOPE_BYTES − 10 a new 20-byte entry clears everything, and bytes_ restarts at 20.
    if (bytes_ + bytes > TOPE_BYTES) {
        hechos_.clear();
        bytes_ = 0;
    }
    if (hechos_.emplace(std::move(clave), n).second) bytes_ += bytes;
    return n;
}

std::vector<std::string> candidatos_artista_letra(std::string_view artista) {
    // For example, "Ana, Luis feat. Eva" gives the whole name, then "Ana", "Luis feat. Eva", and
    // finally "Ana, Luis" from the part before " feat". The " feat" and " Ft" matches are
    // case-sensitive.
    std::vector<std::string> r{std::string(recortar(artista))};
    if (artista.find(',') != std::string_view::npos) {
        std::size_t inicio = 0;
        for (;;) {
            const std::size_t coma = artista.find(',', inicio);
            // On the last piece coma is npos, so the length is huge and substr takes the rest of
            // the string.
            const std::string_view trozo = recortar(artista.substr(inicio, coma - inicio));
            if (!trozo.empty()) anadir(r, std::string(trozo));
            if (coma == std::string_view::npos) break;
            inicio = coma + 1;
        }
    }
    std::size_t corte = artista.find(" feat");
    if (corte == std::string_view::npos) corte = artista.find(" Ft");
    if (corte != std::string_view::npos) anadir(r, std::string(recortar(artista.substr(0, corte))));
    return r;
}

std::vector<std::string> candidatos_titulo_letra(std::string_view titulo) {
    // Candidates are the cleaned title, its alphanumeric-filtered words joined by single spaces,
    // and each comma-separated part of at least 4 bytes after trimming.
    const std::string limpio = musica::limpiar_titulo_pista(titulo);
    std::vector<std::string> r{limpio};
    const std::string filtrado = biblioteca::filtrar_alfanumericos(limpio);
    std::string alfanumerico;
    for (std::string_view palabra : biblioteca::dividir_palabras(filtrado)) {
        if (!alfanumerico.empty()) alfanumerico += ' ';
        alfanumerico += palabra;
    }
    if (!alfanumerico.empty()) anadir(r, std::move(alfanumerico));
    if (limpio.find(',') != std::string::npos) {
        std::size_t inicio = 0;
        for (;;) {
            const std::size_t coma = limpio.find(',', inicio);
            const std::string_view trozo = recortar(std::string_view(limpio).substr(inicio, coma - inicio));
            if (trozo.size() >= 4) anadir(r, std::string(trozo));
            if (coma == std::string::npos) break;
            inicio = coma + 1;
        }
    }
    return r;
}

std::string responder_letra(ServicioLetras& servicio, std::string_view peticion, std::uint64_t indice_pista) {
    // Artist and title are URL-decoded, while the id keeps the signed-integer rules of
    // entero_de_peticion.
    const std::string artista_param = decodificar_url(valor_de_peticion(peticion, "artista=").value_or(""));
    const std::string titulo_param = decodificar_url(valor_de_peticion(peticion, "titulo=").value_or(""));
    const std::optional<std::int64_t> id = entero_de_peticion(peticion, "id=");

    std::optional<PistaResuelta> resuelta;
    std::shared_ptr<biblioteca::BaseDatosCompartida> base;
    // The manager lock is held only to resolve the track and copy the database pointer. Without a
    // manager nothing is resolved, and the query's artist and title are used as given.
    if (servicio.gestor) {
        auto g = servicio.gestor->bloquear();
        resuelta = resolver_pista(*g, id, artista_param, titulo_param, indice_pista);
        base = g->base_datos;
    }
    // El análisis y la letra guardados se leen de la base con el gestor ya
    // suelto (una sola toma del cerrojo de la base). La letra sale de la fila:
    // la lista en memoria no ve lo que guardan esta ruta, la traducción de la
    // página ni el enriquecedor.
    if (resuelta && base) {
        auto bd = base->bloquear();
        resuelta->analisis = biblioteca::leer_analisis_musical(*bd, resuelta->pista.id);
        // The stored lyric fields are replaced only when the row is actually found.
        if (auto f = biblioteca::pista_por_id(*bd, resuelta->pista.id); f.ok() && f.valor()) {
            resuelta->pista.letra_original = f.valor()->letra_original;
            resuelta->pista.letra_espanol = f.valor()->letra_espanol;
            resuelta->pista.lrc_sincronizado = f.valor()->lrc_sincronizado;
        }
    }
    // A resolved track's own artist and title override whatever the query sent.
    const std::string artista = resuelta ? resuelta->pista.artista : artista_param;
    const std::string titulo = resuelta ? resuelta->pista.titulo : titulo_param;
    const OpcionesLetras& o = servicio.opciones;
    // Every translation and web lookup in this request shares this one turn and its cutoff.
    SalidaFuera salida(*servicio.cupo);
    const musica::SolicitudTraduccion solicitar = traductor(salida, o);

    std::optional<LetraHallada> letra;
    std::optional<std::string> espanol;
    bool web_sin_turno = false;
    const std::optional<std::filesystem::path> lrc =
        resuelta ? musica::ruta_lrc_de_pista(resuelta->pista.ruta_archivo) : std::nullopt;

    if (resuelta) {
        const auto& p = resuelta->pista;
        // 1. La letra guardada.
        if (p.letra_original && letra_util(*p.letra_original)) {
            const bool sinc = p.lrc_sincronizado || musica::tiene_marcas_tiempo(*p.letra_original);
            letra = musica::letra_de_texto(*p.letra_original, sinc);
            if (p.letra_espanol && musica::traduccion_aceptable(*p.letra_original, *p.letra_espanol)) {
                espanol = p.letra_espanol;
            } else if (salida.puede()) {
                std::string t = musica::traducir_letra(sinc ? letra->marcada : letra->llana, solicitar);
                if (en_blanco(t)) {
                    espanol = p.letra_espanol;
                } else {
                    guardar_letra(base.get(), p.id, *p.letra_original, t, sinc);
                    espanol = std::move(t);
                }
            } else {
                espanol = p.letra_espanol;
            }
        }
        // 2. El ".lrc" de al lado y 3. las etiquetas: se traducen y se guardan.
        if (!letra) {
            // The ".lrc" wins, and the tags are read only when the ".lrc" gave nothing usable and
            // the path is a regular file. Without a turn, a local lyric is returned untranslated
            // and is not saved.
            std::optional<LetraHallada> local;
            if (lrc)
                if (auto t = musica::leer_lrc(*lrc); t && letra_util(*t)) {
                    const bool sinc = musica::tiene_marcas_tiempo(*t);
                    local = musica::letra_de_texto(std::move(*t), sinc);
                }
            if (!local && comun::es_archivo_regular(p.ruta_archivo)) {
                auto m = biblioteca::extraer_metadatos(p.ruta_archivo);
                if (m.letra && letra_util(*m.letra)) {
                    const bool sinc = musica::tiene_marcas_tiempo(*m.letra);
                    local = musica::letra_de_texto(std::move(*m.letra), sinc);
                }
            }
            if (local) {
                letra = std::move(local);
                if (salida.puede()) {
                    const std::string& texto = letra->sincronizada ? letra->marcada : letra->llana;
                    std::string t = musica::traducir_letra(texto, solicitar);
                    guardar_letra(base.get(), p.id, texto, t, letra->sincronizada);
                    espanol = std::move(t);
                }
            }
        }
    }
    // 4. La web.
    if (!letra && !artista.empty() && !titulo.empty()) {
        if (salida.puede()) {
            letra = buscar_en_web(salida, o, artista, titulo);
            if (letra && resuelta) {
                const std::string& texto = letra->sincronizada ? letra->marcada : letra->llana;
                std::string t = musica::traducir_letra(texto, solicitar);
                guardar_letra(base.get(), resuelta->pista.id, texto, t, letra->sincronizada);
                espanol = std::move(t);
                // The ".lrc" is written beside the audio file, passing along the lyric the row had
                // before.
                if (lrc) (void)musica::escribir_lrc(*lrc, texto, resuelta->pista.letra_original);
            }
        } else {
            web_sin_turno = true;
        }
    }

    // El análisis: el guardado si tiene acordes; si no, uno nuevo del archivo.
    std::optional<musica::AnalisisAcustico> nuevo;
    std::optional<std::string> acordes_nuevos, secciones_nuevas;
    // Los acordes guardados, leídos una vez: sirven si son una lista con algo.
    const std::optional<JsonNormalizado> acordes_guardados =
        resuelta && resuelta->analisis
            ? std::optional(normalizar_opcional(*servicio.normalizados, resuelta->analisis->acordes_json))
            : std::nullopt;
    const bool acordes_utiles = acordes_guardados && acordes_guardados->lista_con_algo;
    // A new analysis is computed only when no stored chord list has entries and the file is a
    // regular file. An analysis failure leaves nuevo empty, and a database write failure is
    // ignored.
    if (resuelta && !acordes_utiles && comun::es_archivo_regular(resuelta->pista.ruta_archivo)) {
        if (auto a = musica::analizar_archivo(resuelta->pista.ruta_archivo); a.ok()) {
            nuevo = std::move(a).valor();
            acordes_nuevos = musica::serializar_lista_acordes(nuevo->acordes);
            secciones_nuevas = musica::serializar_lista_secciones(nuevo->secciones);
            if (base) {
                auto bd = base->bloquear();
                (void)biblioteca::guardar_analisis_musical(*bd, resuelta->pista.id, nuevo->bpm, nuevo->tonalidad,
                                                           nuevo->compas, nuevo->es_instrumental, acordes_nuevos,
                                                           secciones_nuevas);
            }
        }
    }
    // This is the analysis read before any new one; in the reply a new analysis takes precedence.
    const std::optional<biblioteca::AnalisisMusical> guardado =
        resuelta ? resuelta->analisis : std::optional<biblioteca::AnalisisMusical>();

    // 5. La guía, si no hubo letra.
    if (!letra) {
        // The guide's text is also used to build the plain version, and the lyric is marked as
        // synchronised.
        const musica::GuiaArmonica guia = musica::generar_guia_armonica(artista, titulo, entrada_guia(nuevo, guardado));
        letra = LetraHallada{guia.letra_original, musica::texto_llano_de_letra(guia.letra_original), true};
        espanol = guia.letra_espanol;
        // Sin turno para buscar en la web, la guía no se guarda: la próxima petición buscará.
        if (resuelta && !web_sin_turno) {
            if (base) {
                auto bd = base->bloquear();
                (void)biblioteca::guardar_letra_pista(*bd, resuelta->pista.id, guia.letra_original,
                                                      guia.letra_espanol, true);
                // Along with the guide, the track is flagged as enriched, and the ".lrc" is
                // written. Failures to prepare or run the statement are ignored.
                if (auto s = bd->conexion.preparar("UPDATE pistas SET enriquecido = 1 WHERE id = ?1"); s.ok())
                    if (s->vincular(1, resuelta->pista.id).ok()) (void)s->ejecutar();
            }
            if (lrc) (void)musica::escribir_lrc(*lrc, guia.letra_original, resuelta->pista.letra_original);
        }
    }

    try {
        // Keys are written in a fixed order, and encontrada is true on every path that finishes.
        // lrc is an empty string when the lyric is not synchronised. The analysis fields come from
        // the new analysis, otherwise from the stored one, otherwise all six are null. A single
        // invalid UTF-8 text or an undumpable JSON fragment replaces the whole reply with
        // {"encontrada":false}.
        ObjetoJson r;
        r.crudo("encontrada", "true");
        r.crudo("sincronizada", letra->sincronizada ? "true" : "false");
        r.texto("lrc", letra->sincronizada ? std::string_view(letra->marcada) : std::string_view());
        r.texto("letra_original", letra->llana);
        if (espanol) r.texto("letra_espanol", *espanol);
        else r.crudo("letra_espanol", "null");
        r.texto("artista", artista);
        r.texto("titulo", titulo);
        if (nuevo) {
            r.valor("bpm", nuevo->bpm);
            r.valor("tonalidad", nuevo->tonalidad);
            r.valor("compas", nuevo->compas);
            r.valor("es_instrumental", nuevo->es_instrumental);
            // Freshly serialised chords and sections are normalised directly, without going
            // through the cache.
            r.normalizado("acordes", normalizar_json(*acordes_nuevos));
            r.normalizado("secciones", normalizar_json(*secciones_nuevas));
        } else if (guardado) {
            r.valor("bpm", guardado->bpm);
            r.valor("tonalidad", guardado->tonalidad ? ojson(*guardado->tonalidad) : ojson(nullptr));
            r.valor("compas", guardado->compas);
            r.valor("es_instrumental", guardado->es_instrumental);
            // guardado and acordes_guardados both come from resuelta->analisis, so whenever this
            // branch runs the dereference has a value.
            r.normalizado("acordes", *acordes_guardados);
            r.normalizado("secciones", normalizar_opcional(*servicio.normalizados, guardado->secciones_json));
        } else {
            for (const char* k : {"bpm", "tonalidad", "compas", "es_instrumental", "acordes", "secciones"})
                r.crudo(k, "null");
        }
        return r.terminar();
    } catch (const nlohmann::json::exception&) {
        return R"({"encontrada":false})";
    } catch (const ObjetoJson::FalloVolcado&) {
        return R"({"encontrada":false})";
    }
}

// Here the id is the run of digits after the first "id=", with no sign allowed. For example,
// "id=42&x" gives 42, while "id=abc" and a value that overflows leave 0, and then no row is read.
std::string responder_traduccion(ServicioLetras& servicio, std::string_view peticion) {
    std::int64_t id = 0;
    if (const std::size_t k = peticion.find("id="); k != std::string_view::npos) {
        const std::string_view cifras = comun::prefijo_digitos(peticion.substr(k + 3));
        std::int64_t n = 0;
        if (const auto [fin, ec] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), n);
            !cifras.empty() && ec == std::errc())
            id = n;
    }
    std::shared_ptr<biblioteca::BaseDatosCompartida> base;
    // The manager lock is taken only long enough to copy the database pointer.
    if (servicio.gestor) base = servicio.gestor->bloquear()->base_datos;
    std::optional<std::string> letra;
    bool sincronizada = false;
    if (base && id > 0) {
        auto bd = base->bloquear();
        if (auto fila = biblioteca::pista_por_id(*bd, id); fila.ok() && fila.valor()) {
            letra = fila.valor()->letra_original;
            sincronizada = fila.valor()->lrc_sincronizado;
        }
    }
    std::string traduccion;
    if (letra && !letra->empty()) {
        SalidaFuera salida(*servicio.cupo);
        if (salida.puede()) {
            // The stored lyric is translated only with a turn from the quota. The result is saved
            // back with the row's sync flag, even when it is blank.
            traduccion = musica::traducir_letra(*letra, traductor(salida, servicio.opciones));
            guardar_letra(base.get(), id, *letra, traduccion, sincronizada);
        }
    }
    ojson r;
    // Success means the translation is non-empty. The dump replaces invalid UTF-8 rather than
    // throwing.
    r["exito"] = !traduccion.empty();
    r["letra_espanol"] = traduccion;
    r["sincronizada"] = sincronizada;
    return r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ridazer::remoto
