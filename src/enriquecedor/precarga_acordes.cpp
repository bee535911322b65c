#include "enriquecedor/precarga_acordes.h"

#include <system_error>

#include "biblioteca/claves_texto.h"
#include "comun/texto_utf8.h"
#include "enriquecedor/lrclib.h"
#include "enriquecedor/traductor_web.h"
#include "musica/analizador_acustico_offline.h"
#include "musica/guia_armonica.h"
#include "musica/letras/archivo_lrc.h"
#include "musica/letras/traduccion.h"
#include "musica/registros_analisis.h"
#include "plataforma/silicio.h"

namespace ridazer::enriquecedor {

namespace {

namespace fs = std::filesystem;

EntradaPrecargaAcordes entrada_de(const biblioteca::PistaBiblioteca& p) {
    return {p.ruta_archivo, p.artista, p.titulo, p.letra_original, p.letra_espanol, p.id, p.lrc_sincronizado};
}

using comun::en_blanco;

// Una letra que no cuenta como propia del usuario: ninguna, o una guía.
bool sin_letra_real(const std::optional<std::string>& letra) {
    return !letra || musica::es_guia_generada(*letra) || musica::es_guia_propia(*letra);
}

// Lee o escribe bajo los dos cerrojos, en orden: gestor y después base.
template <class F>
void con_base(biblioteca::GestorCompartido& gestor, F&& f) {
    auto g = gestor.bloquear();
    auto bd = g->base_datos->bloquear();
    f(*bd);
}

// La entrada con la letra, la traducción y la sincronía que la fila guarda
// ahora; sin fila legible, como llegó.
EntradaPrecargaAcordes con_letra_guardada(biblioteca::GestorCompartido& gestor, EntradaPrecargaAcordes e) {
    comun::Resultado<std::optional<biblioteca::FilaPista>> fila = std::optional<biblioteca::FilaPista>();
    con_base(gestor, [&](biblioteca::BaseDatosBiblioteca& bd) { fila = biblioteca::pista_por_id(bd, e.id); });
    if (fila.ok() && fila.valor()) {
        e.letra_original = std::move(fila.valor()->letra_original);
        e.letra_espanol = std::move(fila.valor()->letra_espanol);
        e.lrc_sincronizado = fila.valor()->lrc_sincronizado;
    }
    return e;
}

std::optional<musica::AnalisisAcustico> analisis_guardado(biblioteca::GestorCompartido& gestor, std::int64_t id) {
    std::optional<biblioteca::AnalisisMusical> fila;
    {
        auto g = gestor.bloquear();
        fila = biblioteca::analisis_de_pista(*g, id);
    }
    if (!fila || !fila->acordes_json) return std::nullopt;
    auto acordes = musica::leer_lista_acordes(*fila->acordes_json);
    if (!acordes || acordes.valor().empty()) return std::nullopt;
    musica::AnalisisAcustico a;
    a.tonalidad = fila->tonalidad.value_or("E Major");
    a.compas = fila->compas;
    a.acordes = std::move(acordes).valor();
    a.bpm = fila->bpm;
    a.es_instrumental = fila->es_instrumental;
    return a;
}

}  // namespace

std::vector<EntradaPrecargaAcordes> entradas_precarga(const std::vector<biblioteca::PistaBiblioteca>& lista,
                                                      const std::string& ruta, std::int64_t pista_id,
                                                      std::uint64_t indice) {
    std::vector<EntradaPrecargaAcordes> r;
    const biblioteca::PistaBiblioteca* primera = nullptr;
    for (const auto& p : lista)
        if (p.id == pista_id) {
            primera = &p;
            break;
        }
    if (!primera && indice < lista.size()) primera = &lista[indice];
    if (primera) r.push_back(entrada_de(*primera));
    else if (pista_id > 0) r.push_back({ruta, "", "", std::nullopt, std::nullopt, pista_id, false});
    if (!lista.empty()) {
        const auto& siguiente = lista[(indice % lista.size() + 1) % lista.size()];
        if (siguiente.id != pista_id) r.push_back(entrada_de(siguiente));
    }
    return r;
}

void preparar_entrada_acordes(biblioteca::GestorCompartido& gestor, const EntradaPrecargaAcordes& dada,
                              const DireccionesWeb& d) {
    if (dada.id < 1) return;
    // La letra y la traducción salen de la fila, no de la lista en memoria: ésta
    // no ve lo que guardan el enriquecedor, la ruta de letras ni la página.
    const EntradaPrecargaAcordes e = con_letra_guardada(gestor, dada);
    std::optional<musica::AnalisisAcustico> analisis = analisis_guardado(gestor, e.id);
    if (!analisis) {
        std::error_code ec;
        if (fs::is_regular_file(e.ruta, ec))
            if (auto r = musica::analizar_archivo(e.ruta)) {
                analisis = std::move(r).valor();
                const std::string acordes = musica::serializar_lista_acordes(analisis->acordes);
                const std::string secciones = musica::serializar_lista_secciones(analisis->secciones);
                con_base(gestor, [&](biblioteca::BaseDatosBiblioteca& bd) {
                    (void)biblioteca::guardar_analisis_musical(bd, e.id, analisis->bpm, analisis->tonalidad,
                                                               analisis->compas, analisis->es_instrumental, acordes,
                                                               secciones);
                });
            }
    }

    const musica::SolicitudTraduccion solicitar = [&d](std::string_view t) { return solicitar_traduccion(t, d); };
    const std::optional<fs::path> ruta_lrc = musica::ruta_lrc_de_pista(e.ruta);
    // Sólo si la fila sigue como se leyó: lo que otro guardó mientras se
    // preguntaba fuera (una letra, la traducción de la página) se queda.
    auto guardar = [&](const std::string& letra, const std::optional<std::string>& espanol, bool sincronizada,
                       bool escribir_archivo) {
        bool guardada = false;
        con_base(gestor, [&](biblioteca::BaseDatosBiblioteca& bd) {
            auto fila = biblioteca::pista_por_id(bd, e.id);
            if (!fila.ok() || !fila.valor() || fila.valor()->letra_original != e.letra_original ||
                fila.valor()->letra_espanol != e.letra_espanol)
                return;
            guardada = biblioteca::guardar_letra_pista(bd, e.id, letra, espanol, sincronizada).ok();
        });
        // El archivo sólo se pisa si es copia de lo que la base tenía.
        if (guardada && escribir_archivo && ruta_lrc) (void)musica::escribir_lrc(*ruta_lrc, letra, e.letra_original);
    };

    if (sin_letra_real(e.letra_original)) {
        std::optional<std::string> letra;
        bool sincronizada = false;
        if (!e.artista.empty() && !e.titulo.empty())
            if (auto r = buscar_letra_lrclib(e.artista, e.titulo, d)) {
                if (r->letra_sincronizada && !en_blanco(*r->letra_sincronizada)) {
                    letra = r->letra_sincronizada;
                    sincronizada = true;
                } else if (r->letra_llana && !en_blanco(*r->letra_llana)) {
                    letra = r->letra_llana;
                }
            }
        // Una traducción guardada sin letra (o con una letra en blanco) no es de
        // una guía: se queda (nada en su campo la conserva al guardar).
        const bool traduccion_propia = !e.letra_original || en_blanco(*e.letra_original);
        const bool conservar = traduccion_propia && e.letra_espanol && !en_blanco(*e.letra_espanol);
        if (letra) {
            std::string espanol = musica::traducir_letra(*letra, solicitar);
            // Una traducción que no lo es no se guarda; tampoco queda la de la guía anterior.
            std::optional<std::string> nueva = musica::traduccion_aceptable(*letra, espanol) ? espanol : std::string();
            guardar(*letra, conservar ? std::nullopt : std::move(nueva), sincronizada, true);
        } else if (analisis) {
            const musica::GuiaArmonica guia = musica::generar_guia_armonica(e.artista, e.titulo, *analisis);
            guardar(guia.letra_original, conservar ? std::nullopt : std::optional(guia.letra_espanol), true, true);
        }
        return;
    }

    // Una traducción guardada nunca se reemplaza: puede ser la que el usuario
    // guardó desde la página, aunque la prueba de aceptación no la diera por buena.
    const std::string& letra = *e.letra_original;
    if (e.letra_espanol && !en_blanco(*e.letra_espanol)) return;
    std::string espanol = musica::traducir_letra(letra, solicitar);
    if (musica::traduccion_aceptable(letra, espanol)) guardar(letra, espanol, e.lrc_sincronizado, false);
}

void hilo_precarga_acordes(const fs::path& ruta, std::shared_ptr<biblioteca::GestorCompartido> gestor,
                           std::int64_t pista_id, std::uint64_t indice, const DireccionesWeb& d) {
    (void)plataforma::nice_hilo(NICE_PRECARGA_ACORDES);
    std::vector<EntradaPrecargaAcordes> entradas;
    {
        auto g = gestor->bloquear();
        static const std::vector<biblioteca::PistaBiblioteca> vacia;
        const auto* lista = biblioteca::lista_activa(*g);
        entradas = entradas_precarga(lista ? *lista : vacia, ruta.string(), pista_id, indice);
    }
    for (const auto& e : entradas) preparar_entrada_acordes(*gestor, e, d);
}

}  // namespace ridazer::enriquecedor
