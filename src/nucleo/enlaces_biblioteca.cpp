/*
 * Adapts the shared library manager into the views that each subsystem receives: a UI view that
 * only tries the lock, HTTP library access, music-analysis access, a track resolver for
 * preloading, and IPC service lambdas. Every view holds the same shared_ptr to the manager. Most
 * calls hold the manager lock for their whole duration, while the UI view and the HTTP summary and
 * roots fall back to copies when the lock is busy. Folder changes that come from the network go
 * through CambiosCarpetaFusionados, which runs rescans one at a time on a detached thread and
 * merges requests that arrive while one is running.
 */
#include "nucleo/enlaces_biblioteca.h"

#include <algorithm>
#include <utility>

#include "biblioteca/formas_json.h"
#include "biblioteca/parser_cue.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "musica/letras/traduccion.h"
#include "nucleo/enlaces_cancionero.h"

namespace ridazer::nucleo {
namespace {

using biblioteca::GestorBiblioteca;
using biblioteca::PistaBiblioteca;

// Packs a library track and its list position into the resolved form. The overload below does the
// same for the loadable copy, whose path field has a different name, so resolver_en can work over
// either list.
PistaResuelta resuelta(const PistaBiblioteca& p, std::uint64_t posicion) {
    return PistaResuelta{p.ruta_archivo, p.id, posicion, p.sample_rate};
}

PistaResuelta resuelta(const biblioteca::PistaCargable& p, std::uint64_t posicion) {
    return PistaResuelta{p.ruta, p.id, posicion, p.sample_rate};
}

// Searches by id first, which yields the track's real position in the list, and only falls back to
// the index when that fails. Example: id 7 stored at position 3 gives position 3 even when indice
// is 0. With no id and indice 5 on a 3-track list, the result is nullopt.
template <class Lista>
std::optional<PistaResuelta> resolver_en(const Lista& lista, std::optional<std::int64_t> id, std::uint64_t indice,
                                         bool solo_id) {
    // An id of zero or less counts as absent and skips the search.
    if (id && *id > 0) {
        for (std::size_t i = 0; i < lista.size(); ++i)
            if (lista[i].id == *id) return resuelta(lista[i], i);
    }
    // With solo_id set, a failed id lookup never falls back to the index, even when the index is
    // in range.
    if (solo_id || indice >= lista.size()) return std::nullopt;
    return resuelta(lista[indice], indice);
}

// Con el gestor libre, la lista activa; con el gestor tomado (un reescaneo, una
// importación), la copia que la biblioteca publicó de ella, que no espera.
class BibliotecaUiGestor final : public BibliotecaUi {
public:
    // Only the constructor waits for the lock, and it does so once to pick up the published copy.
    // If copia_ ends up null, lookups made while the manager is busy return nullopt.
    explicit BibliotecaUiGestor(std::shared_ptr<GestorCompartido> g) : gestor_(std::move(g)) {
        copia_ = gestor_->bloquear()->copia_lista;
    }

    std::optional<PistaResuelta> intentar_resolver(std::optional<std::int64_t> id, std::uint64_t indice,
                                                   bool solo_id) override {
        // An empty result means another thread holds the manager. The double dereference reaches
        // the manager through the returned guard.
        if (auto acceso = gestor_->intentar_bloquear()) {
            const auto* lista = biblioteca::lista_activa(**acceso);
            if (lista == nullptr) return std::nullopt;
            return resolver_en(*lista, id, indice, solo_id);
        }
        // While the manager is busy, the lookup reads the snapshot from the published copy instead
        // of waiting.
        if (!copia_) return std::nullopt;
        return resolver_en(*copia_->leer(), id, indice, solo_id);
    }

    // Returns the rate of the first track with this path whose rate is nonzero. Entries with rate
    // 0 are skipped, so a later entry with the same path can still answer.
    std::optional<std::uint32_t> intentar_frecuencia_de_ruta(std::string_view ruta) override {
        if (auto acceso = gestor_->intentar_bloquear()) {
            const auto* lista = biblioteca::lista_activa(**acceso);
            if (lista == nullptr) return std::nullopt;
            for (const auto& p : *lista)
                if (p.ruta_archivo == ruta && p.sample_rate != 0) return p.sample_rate;
            return std::nullopt;
        }
        if (!copia_) return std::nullopt;
        const auto lista = copia_->leer();
        for (const auto& p : *lista)
            if (p.ruta == ruta && p.sample_rate != 0) return p.sample_rate;
        return std::nullopt;
    }

private:
    std::shared_ptr<GestorCompartido> gestor_;
    std::shared_ptr<biblioteca::CopiaListaActiva> copia_;
};

// For HTTP. The summary and roots are served from a copy guarded by m_copia_ and refreshed through
// a try-lock, so those two calls never wait on a rescan. The remaining methods hold the manager
// lock for their whole duration.
class AccesoBibliotecaGestor final : public remoto::AccesoBiblioteca {
public:
    explicit AccesoBibliotecaGestor(std::shared_ptr<GestorCompartido> g)
        : gestor_(std::move(g)),
          cambios_(std::make_shared<CambiosCarpetaFusionados>([gestor = gestor_, this](const std::string& carpeta) {
              auto acceso = gestor->bloquear();
              biblioteca::cambiar_carpeta_biblioteca(*acceso, carpeta);
              copiar(*acceso);
          })) {
        // Fills the copy once under a blocking lock, so the first resumen() has data even if the
        // manager is busy at that moment.
        auto acceso = gestor_->bloquear();
        copiar(*acceso);
    }

    remoto::ResumenBiblioteca resumen() override {
        // The copy is updated only when the lock is free; otherwise the last copy is returned.
        refrescar();
        std::lock_guard<std::mutex> g(m_copia_);
        return resumen_;
    }
    // Blocks the HTTP caller until a rescan that started after this request has finished.
    void cambiar_carpeta(const std::string& carpeta) override { cambios_->pedir_y_esperar(carpeta); }
    std::vector<std::string> raices_musica() override {
        refrescar();
        std::lock_guard<std::mutex> g(m_copia_);
        return raices_;
    }
    // Con el gestor ocupado no se sabe: la ruta aún puede valer por estar bajo una raíz.
    bool es_pista(std::string_view ruta) override {
        // Only an exact path match in the active list counts as a track.
        auto acceso = gestor_->intentar_bloquear();
        if (!acceso) return false;
        const auto* lista = biblioteca::lista_activa(**acceso);
        if (lista == nullptr) return false;
        for (const auto& p : *lista)
            if (p.ruta_archivo == ruta) return true;
        return false;
    }
    std::optional<std::string> archivo_pista_activa(std::uint64_t posicion) override {
        auto g = gestor_->bloquear();
        const auto* lista = biblioteca::lista_activa(*g);
        if (lista == nullptr || lista->empty()) return std::nullopt;
        // A position past the end falls back to the first track rather than failing. For example,
        // position 10 on a 4-track list returns the first track's file.
        const auto& p = posicion < lista->size() ? (*lista)[posicion] : lista->front();
        return biblioteca::archivo_de_ruta_virtual(p.ruta_archivo);
    }
    std::optional<std::string> ruta_de_pista(std::int64_t id) override {
        auto g = gestor_->bloquear();
        const auto* lista = biblioteca::lista_activa(*g);
        if (lista == nullptr) return std::nullopt;
        for (const auto& p : *lista)
            if (p.id == id) return p.ruta_archivo;
        return std::nullopt;
    }

    // total is the full count, while pistas holds at most tope entries. For example, tope 50 on
    // 120 tracks gives total 120 and 50 tracks. With no active list, only the folder is filled in.
    remoto::TramoPistas primeras_pistas(std::size_t tope) override {
        auto g = gestor_->bloquear();
        remoto::TramoPistas t;
        t.carpeta_musica = g->carpeta_musica.string();
        if (const auto* lista = biblioteca::lista_activa(*g)) {
            t.total = lista->size();
            const std::size_t n = std::min(tope, lista->size());
            t.pistas.assign(lista->begin(), lista->begin() + static_cast<std::ptrdiff_t>(n));
        }
        return t;
    }
    std::size_t contar_albumes() override {
        auto g = gestor_->bloquear();
        // Uses the album cache size when the cache is non-empty. An empty cache, whether stale or
        // from a library with no albums, leads to building the full list just to count it.
        if (!g->cache_albumes.empty()) return g->cache_albumes.size();
        return biblioteca::listar_albumes(*g).size();
    }
    std::vector<biblioteca::AlbumBiblioteca> albumes() override {
        auto g = gestor_->bloquear();
        return biblioteca::listar_albumes(*g);
    }
    std::optional<std::string> ruta_caratula_album(std::string_view artista, std::string_view album) override {
        auto g = gestor_->bloquear();
        return biblioteca::ruta_caratula_album(*g, artista, album);
    }
    std::vector<biblioteca::FichaInterprete> interpretes(const std::optional<std::string>& genero,
                                                         const std::optional<std::string>& texto) override {
        auto g = gestor_->bloquear();
        return biblioteca::listar_interpretes(*g, genero, texto);
    }
    biblioteca::EstadisticasBiblioteca estadisticas() override {
        auto g = gestor_->bloquear();
        return biblioteca::estadisticas_biblioteca(*g);
    }
    biblioteca::ResumenEscaneo reescanear() override {
        auto g = gestor_->bloquear();
        return biblioteca::reescanear_biblioteca(*g);
    }
    comun::Resultado<bool> conmutar_favorito_pista(std::int64_t pista_id) override {
        auto g = gestor_->bloquear();
        return biblioteca::conmutar_favorito_pista(*g, pista_id);
    }
    comun::Resultado<bool> conmutar_favorito_album(std::string_view album_id) override {
        auto g = gestor_->bloquear();
        return biblioteca::conmutar_favorito_album(*g, album_id);
    }
    comun::Resultado<remoto::CarpetasMusica> agregar_carpeta_musica(const std::string& ruta) override {
        auto g = gestor_->bloquear();
        auto r = biblioteca::agregar_carpeta_musica(*g, ruta);
        // Errors pass through unchanged. On success, the reply carries the folder list after the
        // change and the count reported as updated.
        if (!r) return comun::Fallo(r.error());
        return remoto::CarpetasMusica{textos(g->carpetas_musica), r->actualizadas};
    }
    comun::Resultado<remoto::CarpetasMusica> eliminar_carpeta_musica(const std::string& ruta) override {
        auto g = gestor_->bloquear();
        if (auto r = biblioteca::eliminar_carpeta_musica(*g, ruta); !r) return comun::Fallo(r.error());
        // A removal always reports 0 updated.
        return remoto::CarpetasMusica{textos(g->carpetas_musica), 0};
    }
    comun::Resultado<remoto::CarpetasMusica> restaurar_carpeta_musica_defecto() override {
        auto g = gestor_->bloquear();
        auto r = biblioteca::restaurar_carpeta_musica_defecto(*g);
        if (!r) return comun::Fallo(r.error());
        return remoto::CarpetasMusica{textos(g->carpetas_musica), r->actualizadas};
    }

private:
    static std::vector<std::string> textos(const std::vector<std::filesystem::path>& rutas) {
        std::vector<std::string> r;
        r.reserve(rutas.size());
        for (const auto& c : rutas) r.push_back(c.native());
        return r;
    }
    void refrescar() {
        // Never blocks. When the lock is taken, the copy is rebuilt from the manager.
        if (auto acceso = gestor_->intentar_bloquear()) copiar(**acceso);
    }
    // Called with the manager already locked. It builds the new values first so that m_copia_ is
    // held only for the two moves. The order is always manager lock, then m_copia_, and never the
    // reverse.
    void copiar(const biblioteca::GestorBiblioteca& g) {
        remoto::ResumenBiblioteca r{g.carpeta_musica.string(), biblioteca::cantidad_pistas_activas(g)};
        std::vector<std::string> raices = textos(g.carpetas_musica);
        std::lock_guard<std::mutex> guardia(m_copia_);
        resumen_ = std::move(r);
        raices_ = std::move(raices);
    }

    std::shared_ptr<GestorCompartido> gestor_;
    std::mutex m_copia_;
    remoto::ResumenBiblioteca resumen_;
    std::vector<std::string> raices_;
    std::shared_ptr<CambiosCarpetaFusionados> cambios_;
};

class AccesoAnalisisGestor final : public remoto::AccesoAnalisisMusical {
public:
    explicit AccesoAnalisisGestor(std::shared_ptr<GestorCompartido> g) : gestor_(std::move(g)) {}

    // Without an id, the track at indice in the active list supplies one. A missing list or an
    // out-of-range index returns the default result. A row that is found but fails to serialize
    // keeps estado Encontrado with an empty json.
    remoto::AnalisisGuardado analisis(std::optional<std::int64_t> pista_id, std::uint64_t indice) override {
        using remoto::EstadoAnalisisGuardado;
        remoto::AnalisisGuardado r;
        auto g = gestor_->bloquear();
        if (!pista_id) {
            const auto* lista = biblioteca::lista_activa(*g);
            if (lista == nullptr || indice >= lista->size()) return r;
            pista_id = (*lista)[indice].id;
        }
        const std::optional<biblioteca::AnalisisMusical> fila = biblioteca::analisis_de_pista(*g, *pista_id);
        r.estado = fila ? EstadoAnalisisGuardado::Encontrado : EstadoAnalisisGuardado::SinAnalisis;
        if (fila) {
            try {
                biblioteca::serializar_analisis_musical(*fila, r.json);
            } catch (const std::exception&) {
                r.json.clear();  // la ruta contesta {}
            }
        }
        return r;
    }

private:
    std::shared_ptr<GestorCompartido> gestor_;
};

class ResolutorPistasGestor final : public motor::ResolutorPistas {
public:
    explicit ResolutorPistasGestor(std::shared_ptr<GestorCompartido> g) : gestor_(std::move(g)) {}

    // Takes the manager lock and, inside it, the database lock. A lookup error and a missing row
    // both give nullopt. Otherwise the result is the row's offset and duration in seconds.
    std::optional<motor::FilaPistaCue> fila_pista(std::int64_t pista_id) override {
        auto g = gestor_->bloquear();
        if (!g->base_datos) return std::nullopt;
        auto bd = g->base_datos->bloquear();
        auto fila = biblioteca::pista_por_id(*bd, pista_id);
        if (!fila || !fila.valor()) return std::nullopt;
        return motor::FilaPistaCue{fila.valor()->offset_segundos, fila.valor()->duracion_segundos};
    }
    // Copies the id and path of each active track, so the caller can use them after the lock is
    // released.
    std::vector<motor::PistaSaltable> pistas_activas() override {
        auto g = gestor_->bloquear();
        std::vector<motor::PistaSaltable> r;
        if (const auto* lista = biblioteca::lista_activa(*g)) {
            r.reserve(lista->size());
            for (const auto& p : *lista) r.push_back({p.id, p.ruta_archivo});
        }
        return r;
    }

private:
    std::shared_ptr<GestorCompartido> gestor_;
};

}  // namespace

// Overwrites any folder not yet taken and gives this request ticket number mia. If no worker is
// running, it starts one. The worker captures shared_from_this, so this object must be owned by a
// shared_ptr. Example: a rescan runs with hasta 1 while requests 2 and 3 arrive. Folder 3 replaces
// folder 2, and a single rescan with hasta 3 then releases both waiters.
void CambiosCarpetaFusionados::pedir_y_esperar(const std::string& carpeta) {
    std::unique_lock<std::mutex> g(m_);
    pendiente_ = carpeta;
    const std::uint64_t mia = ++pedidas_;
    if (!trabajando_) {
        trabajando_ = true;
        try {
            // m_ is still held here, so the new thread blocks in trabajar until wait below
            // releases the lock.
            comun::lanzar_hilo_desacoplado("ridazer-escaner-remoto", [yo = shared_from_this()] { yo->trabajar(); });
        } catch (const std::exception&) {
            // Sin hilo nuevo, el reescaneo corre aquí mismo.
            g.unlock();
            // Releases m_ because trabajar takes it itself. By the time trabajar returns, it has
            // cleared trabajando_.
            trabajar();
            g.lock();
        }
    }
    hecho_.wait(g, [&] { return atendidas_ >= mia; });
}

// hasta is read under the lock together with the folder, so every request counted up to that point
// either named this folder or was overwritten by it. The rescan runs without m_ held, so new
// requests can queue meanwhile. A failure is logged and still counts as attended, so waiters are
// released even when the rescan throws.
void CambiosCarpetaFusionados::trabajar() {
    std::unique_lock<std::mutex> g(m_);
    while (pendiente_) {
        const std::string carpeta = std::move(*pendiente_);
        pendiente_.reset();
        const std::uint64_t hasta = pedidas_;
        g.unlock();
        try {
            reescanear_(carpeta);
        } catch (const std::exception& e) {
            comun::aviso("⚠️", "Biblioteca", std::string("Falló el cambio de carpeta pedido desde la red: ") + e.what());
        } catch (...) {
            comun::aviso("⚠️", "Biblioteca", "Falló el cambio de carpeta pedido desde la red");
        }
        g.lock();
        atendidas_ = hasta;
        hecho_.notify_all();
    }
    // Cleared in the same critical section as the final empty check, so any later request sees
    // false and starts a new worker.
    trabajando_ = false;
}

// Each factory hands out an object that shares ownership of the same manager.
std::shared_ptr<BibliotecaUi> biblioteca_ui(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<BibliotecaUiGestor>(std::move(gestor));
}

std::shared_ptr<remoto::AccesoBiblioteca> acceso_biblioteca_http(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<AccesoBibliotecaGestor>(std::move(gestor));
}

std::shared_ptr<remoto::AccesoAnalisisMusical> acceso_analisis_http(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<AccesoAnalisisGestor>(std::move(gestor));
}

std::shared_ptr<motor::ResolutorPistas> resolutor_pistas(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<ResolutorPistasGestor>(std::move(gestor));
}

// The database pointer is read once, at bind time. If the manager has no database then,
// hilo_persistir_letra is left unset, and the lyrics thread takes only the database lock, never
// the manager lock.
void enlazar_servicios_biblioteca(ServiciosIpc& s, std::shared_ptr<GestorCompartido> gestor) {
    // El hilo que guarda la traducción de la página sólo toma el cerrojo de la base.
    if (auto base = gestor->bloquear()->base_datos)
        s.hilo_persistir_letra = [base](std::int64_t id, std::string texto) {
            musica::hilo_persistir_letra(*base, id, texto);
        };
    // Each service takes the manager lock for the call and discards the Result, so failures never
    // reach the IPC caller.
    s.conmutar_favorito_pista = [gestor](std::int64_t id) {
        auto g = gestor->bloquear();
        (void)biblioteca::conmutar_favorito_pista(*g, id);
    };
    s.conmutar_favorito_album = [gestor](const std::string& id) {
        auto g = gestor->bloquear();
        (void)biblioteca::conmutar_favorito_album(*g, id);
    };
    s.agregar_carpeta_musica = [gestor](const std::string& ruta) {
        auto g = gestor->bloquear();
        (void)biblioteca::agregar_carpeta_musica(*g, ruta);
    };
    s.eliminar_carpeta_musica = [gestor](const std::string& ruta) {
        auto g = gestor->bloquear();
        (void)biblioteca::eliminar_carpeta_musica(*g, ruta);
    };
    s.restaurar_carpeta_musica_defecto = [gestor] {
        auto g = gestor->bloquear();
        (void)biblioteca::restaurar_carpeta_musica_defecto(*g);
    };
    s.cambiar_carpeta_cancionero = [gestor](const std::string& ruta) {
        auto g = gestor->bloquear();
        (void)biblioteca::cambiar_carpeta_cancionero(*g, ruta);
    };
    s.directorio_cancionero = [gestor] {
        auto g = gestor->bloquear();
        return g->directorio_cancionero.string();
    };
    // Runs on the calling thread and waits for the manager lock inside the scan.
    s.hilo_escaneo_cancionero = [gestor] { hilo_escaneo_cancionero(*gestor); };
}

}  // namespace ridazer::nucleo
