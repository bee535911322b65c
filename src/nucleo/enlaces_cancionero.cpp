/*
 * Serves the songbook over the shared manager, both for HTTP routes and for the scan thread body.
 * Operations take the manager lock and, when they need the database, its lock inside that one.
 * Some copy the database pointer under a short manager lock and then work holding only the
 * database lock.
 */
#include "nucleo/enlaces_cancionero.h"

#include <fmt/format.h>

#include "biblioteca/formas_json.h"
#include "biblioteca/escaneo/texto.h"
#include "comun/consola.h"
#include "musica/cancionero/almacen.h"
#include "musica/cancionero/guardado.h"

namespace ridazer::nucleo {
namespace {

using biblioteca::BaseDatosCompartida;
using biblioteca::GestorCompartido;

class AccesoCancioneroGestor final : public remoto::AccesoCancionero {
public:
    explicit AccesoCancioneroGestor(std::shared_ptr<GestorCompartido> g) : gestor_(std::move(g)) {}

    // Without a database, the listing is an empty JSON array rather than an error.
    nlohmann::json listar(const std::optional<std::string>& filtro) override {
        auto base = base_datos();
        if (!base) return nlohmann::json::array();
        auto bd = base->bloquear();
        return musica::serializar_cancionero(musica::listar_cancionero(*bd, filtro));
    }

    remoto::CarpetaCancionero carpeta() override {
        auto g = gestor_->bloquear();
        remoto::CarpetaCancionero c;
        c.ruta = biblioteca::texto_de_ruta(g->directorio_cancionero);
        if (g->base_datos) {
            auto bd = g->base_datos->bloquear();
            // The total is obtained by listing every song and counting the list.
            c.total_canciones = musica::listar_cancionero(*bd, std::nullopt).size();
        }
        return c;
    }

    comun::Resultado<nlohmann::json> cambiar_carpeta(const std::string& ruta) override {
        auto g = gestor_->bloquear();
        auto r = biblioteca::cambiar_carpeta_cancionero(*g, ruta);
        if (!r) return comun::Fallo(r.error());
        return biblioteca::serializar_resultado_escaneo(*r);
    }

    // Copies the database pointer and the folder in a short critical section, then saves holding
    // only the database lock, so the manager is not held during the write. The source is always
    // "usuario_pro". A failed save returns nullopt, and the error is dropped.
    std::optional<std::int64_t> guardar(const remoto::HojaRecibida& h) override {
        std::shared_ptr<BaseDatosCompartida> base;
        std::filesystem::path carpeta;
        {
            auto g = gestor_->bloquear();
            base = g->base_datos;
            carpeta = g->directorio_cancionero;
        }
        if (!base) return std::nullopt;
        musica::HojaAGuardar a;
        a.id = h.id;
        a.pista_id = h.pista_id;
        a.titulo = h.titulo;
        a.artista = h.artista;
        a.tonalidad_original = h.tonalidad;
        a.afinacion_instrumento = h.afinacion;
        a.formato = h.formato;
        a.contenido_cifrado = h.contenido;
        a.fuente = "usuario_pro";
        comun::Resultado<std::int64_t> id = [&] {
            auto bd = base->bloquear();
            return musica::guardar_hoja_con_archivo(*bd, carpeta, a);
        }();
        if (!id) return std::nullopt;
        // The manager lock is taken again only after the database lock is released, and only when
        // the sheet is linked to a track.
        if (h.pista_id) {
            // La vista de la biblioteca enseña la letra nueva.
            auto g = gestor_->bloquear();
            biblioteca::reconstruir_cache_biblioteca(*g);
        }
        return *id;
    }

    bool eliminar(std::int64_t id) override {
        auto base = base_datos();
        if (!base) return false;
        auto bd = base->bloquear();
        // The Result is reduced to a success flag.
        return musica::eliminar_del_cancionero(*bd, id).ok();
    }

    remoto::EscaneoCancionero escanear() override {
        auto g = gestor_->bloquear();
        remoto::EscaneoCancionero e;
        // The scan summary comes first. Without a database, canciones stays an empty array.
        e.resumen = biblioteca::serializar_resultado_escaneo(biblioteca::escanear_cancionero(*g));
        e.canciones = nlohmann::json::array();
        if (g->base_datos) {
            auto bd = g->base_datos->bloquear();
            e.canciones = musica::serializar_cancionero(musica::listar_cancionero(*bd, std::nullopt));
        }
        return e;
    }

    std::string directorio() override {
        auto g = gestor_->bloquear();
        return g->directorio_cancionero.native();
    }

private:
    // Returns the shared pointer so the database stays usable after the manager lock is released.
    std::shared_ptr<BaseDatosCompartida> base_datos() {
        auto g = gestor_->bloquear();
        return g->base_datos;
    }

    std::shared_ptr<GestorCompartido> gestor_;
};

}  // namespace

std::shared_ptr<remoto::AccesoCancionero> acceso_cancionero_http(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<AccesoCancioneroGestor>(std::move(gestor));
}

// Holds the manager lock only for the scan and reports the counts after releasing it.
void hilo_escaneo_cancionero(GestorCompartido& gestor) {
    biblioteca::ResultadoEscaneo r;
    {
        auto g = gestor.bloquear();
        r = biblioteca::escanear_cancionero(*g);
    }
    comun::progreso("🎼", "Cancionero",
                    fmt::format("Escaneo completado: {} archivos, {} nuevas, {} actualizadas", r.archivos_escaneados,
                                r.canciones_nuevas, r.canciones_actualizadas));
}

}  // namespace ridazer::nucleo
