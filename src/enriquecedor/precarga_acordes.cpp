#include "musica/precarga_acordes.h"

#include <system_error>

#include "biblioteca/claves_texto.h"
#include "enriquecedor/lrclib.h"
#include "musica/analizador_acustico_offline.h"
#include "musica/guia_armonica.h"
#include "musica/letras/archivo_lrc.h"
#include "musica/letras/traduccion.h"
#include "musica/registros_analisis.h"
#include "plataforma/silicio.h"

namespace ridazer::musica {

namespace {

namespace fs = std::filesystem;

EntradaPrecargaAcordes entrada_de(const biblioteca::PistaBiblioteca& p) {
    return {p.ruta_archivo, p.artista, p.titulo, p.letra_original, p.letra_espanol, p.id, p.lrc_sincronizado};
}

bool en_blanco(std::string_view t) { return biblioteca::recortar(t).empty(); }

// Una letra que no cuenta como propia del usuario: ninguna, o una guía.
bool sin_letra_real(const std::optional<std::string>& letra) {
    return !letra || es_guia_generada(*letra) || es_guia_propia(*letra);
}

// Escribe bajo los dos cerrojos, en orden: gestor y después base.
template <class F>
void con_base(biblioteca::GestorCompartido& gestor, F&& f) {
    auto g = gestor.bloquear();
    auto bd = g->base_datos->bloquear();
    f(*bd);
}

std::optional<AnalisisAcustico> analisis_guardado(biblioteca::GestorCompartido& gestor, std::int64_t id) {
    std::optional<biblioteca::AnalisisMusical> fila;
    {
        auto g = gestor.bloquear();
        fila = biblioteca::analisis_de_pista(*g, id);
    }
    if (!fila || !fila->acordes_json) return std::nullopt;
    auto acordes = leer_lista_acordes(*fila->acordes_json);
    if (!acordes || acordes.valor().empty()) return std::nullopt;
    AnalisisAcustico a;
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

void preparar_entrada_acordes(biblioteca::GestorCompartido& gestor, const EntradaPrecargaAcordes& e,
                              const enriquecedor::DireccionesWeb& d) {
    if (e.id < 1) return;
    std::optional<AnalisisAcustico> analisis = analisis_guardado(gestor, e.id);
    if (!analisis) {
        std::error_code ec;
        if (fs::is_regular_file(e.ruta, ec))
            if (auto r = analizar_archivo(e.ruta)) {
                analisis = std::move(r).valor();
                const std::string acordes = serializar_lista_acordes(analisis->acordes);
                const std::string secciones = serializar_lista_secciones(analisis->secciones);
                con_base(gestor, [&](biblioteca::BaseDatosBiblioteca& bd) {
                    (void)biblioteca::guardar_analisis_musical(bd, e.id, analisis->bpm, analisis->tonalidad,
                                                               analisis->compas, analisis->es_instrumental, acordes,
                                                               secciones);
                });
            }
    }

    const SolicitudTraduccion solicitar = [&d](std::string_view t) { return solicitar_traduccion(t, d); };
    const std::optional<fs::path> ruta_lrc = ruta_lrc_de_pista(e.ruta);
    auto guardar = [&](const std::string& letra, const std::optional<std::string>& espanol, bool sincronizada,
                       bool escribir_archivo) {
        con_base(gestor, [&](biblioteca::BaseDatosBiblioteca& bd) {
            (void)biblioteca::guardar_letra_pista(bd, e.id, letra, espanol, sincronizada);
        });
        // El archivo sólo se pisa si es copia de lo que la base tenía.
        if (escribir_archivo && ruta_lrc) (void)escribir_lrc(*ruta_lrc, letra, e.letra_original);
    };

    if (sin_letra_real(e.letra_original)) {
        std::optional<std::string> letra;
        bool sincronizada = false;
        if (!e.artista.empty() && !e.titulo.empty())
            if (auto r = enriquecedor::buscar_letra_lrclib(e.artista, e.titulo, d)) {
                if (r->letra_sincronizada && !en_blanco(*r->letra_sincronizada)) {
                    letra = r->letra_sincronizada;
                    sincronizada = true;
                } else if (r->letra_llana && !en_blanco(*r->letra_llana)) {
                    letra = r->letra_llana;
                }
            }
        if (letra) {
            std::string espanol = traducir_letra(*letra, solicitar);
            // Una traducción que no lo es no se guarda; tampoco queda la de la guía anterior.
            guardar(*letra, traduccion_aceptable(*letra, espanol) ? espanol : std::string(), sincronizada, true);
        } else if (analisis) {
            const GuiaArmonica guia = generar_guia_armonica(e.artista, e.titulo, *analisis);
            guardar(guia.letra_original, guia.letra_espanol, true, true);
        }
        return;
    }

    const std::string& letra = *e.letra_original;
    if (e.letra_espanol && traduccion_aceptable(letra, *e.letra_espanol)) return;
    std::string espanol = traducir_letra(letra, solicitar);
    if (traduccion_aceptable(letra, espanol)) guardar(letra, espanol, e.lrc_sincronizado, false);
}

void hilo_precarga_acordes(const fs::path& ruta, std::shared_ptr<biblioteca::GestorCompartido> gestor,
                           std::int64_t pista_id, std::uint64_t indice, const enriquecedor::DireccionesWeb& d) {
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

}  // namespace ridazer::musica
