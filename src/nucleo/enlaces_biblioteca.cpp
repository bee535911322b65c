#include "nucleo/enlaces_biblioteca.h"

#include <utility>

#include "biblioteca/parser_cue.h"
#include "comun/hilos.h"
#include "nucleo/enlaces_cancionero.h"

namespace ridazer::nucleo {
namespace {

using biblioteca::GestorBiblioteca;
using biblioteca::PistaBiblioteca;

PistaResuelta resuelta(const PistaBiblioteca& p, std::uint64_t posicion) {
    return PistaResuelta{p.ruta_archivo, p.id, posicion, p.sample_rate};
}

class BibliotecaUiGestor final : public BibliotecaUi {
public:
    explicit BibliotecaUiGestor(std::shared_ptr<GestorCompartido> g) : gestor_(std::move(g)) {}

    std::optional<PistaResuelta> intentar_resolver(std::optional<std::int64_t> id, std::uint64_t indice,
                                                   bool solo_id) override {
        auto acceso = gestor_->intentar_bloquear();
        if (!acceso) return std::nullopt;
        const auto* lista = biblioteca::lista_activa(**acceso);
        if (lista == nullptr) return std::nullopt;
        if (id && *id > 0) {
            for (std::size_t i = 0; i < lista->size(); ++i)
                if ((*lista)[i].id == *id) return resuelta((*lista)[i], i);
        }
        if (solo_id || indice >= lista->size()) return std::nullopt;
        return resuelta((*lista)[indice], indice);
    }

    std::optional<std::uint32_t> intentar_frecuencia_de_ruta(std::string_view ruta) override {
        auto acceso = gestor_->intentar_bloquear();
        if (!acceso) return std::nullopt;
        const auto* lista = biblioteca::lista_activa(**acceso);
        if (lista == nullptr) return std::nullopt;
        for (const auto& p : *lista)
            if (p.ruta_archivo == ruta && p.sample_rate != 0) return p.sample_rate;
        return std::nullopt;
    }

private:
    std::shared_ptr<GestorCompartido> gestor_;
};

class AccesoBibliotecaGestor final : public remoto::AccesoBiblioteca {
public:
    explicit AccesoBibliotecaGestor(std::shared_ptr<GestorCompartido> g) : gestor_(std::move(g)) {}

    remoto::ResumenBiblioteca resumen() override {
        auto g = gestor_->bloquear();
        return {g->carpeta_musica.string(), biblioteca::cantidad_pistas_activas(*g)};
    }
    void cambiar_carpeta(const std::string& carpeta) override {
        auto g = gestor_->bloquear();
        biblioteca::cambiar_carpeta_biblioteca(*g, carpeta);
    }
    std::vector<std::string> raices_musica() override {
        auto g = gestor_->bloquear();
        std::vector<std::string> r;
        for (const auto& c : g->carpetas_musica) r.push_back(c.string());
        return r;
    }
    bool es_pista(std::string_view ruta) override {
        auto g = gestor_->bloquear();
        const auto* lista = biblioteca::lista_activa(*g);
        if (lista == nullptr) return false;
        for (const auto& p : *lista)
            if (p.ruta_archivo == ruta) return true;
        return false;
    }
    std::optional<std::string> archivo_pista_activa(std::uint64_t posicion) override {
        auto g = gestor_->bloquear();
        const auto* lista = biblioteca::lista_activa(*g);
        if (lista == nullptr || lista->empty()) return std::nullopt;
        const auto& p = posicion < lista->size() ? (*lista)[posicion] : lista->front();
        return biblioteca::archivo_de_ruta_virtual(p.ruta_archivo);
    }

private:
    std::shared_ptr<GestorCompartido> gestor_;
};

class ResolutorPistasGestor final : public motor::ResolutorPistas {
public:
    explicit ResolutorPistasGestor(std::shared_ptr<GestorCompartido> g) : gestor_(std::move(g)) {}

    std::optional<motor::FilaPistaCue> fila_pista(std::int64_t pista_id) override {
        auto g = gestor_->bloquear();
        if (!g->base_datos) return std::nullopt;
        auto bd = g->base_datos->bloquear();
        auto fila = biblioteca::pista_por_id(*bd, pista_id);
        if (!fila || !fila.valor()) return std::nullopt;
        return motor::FilaPistaCue{fila.valor()->offset_segundos, fila.valor()->duracion_segundos};
    }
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

std::shared_ptr<BibliotecaUi> biblioteca_ui(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<BibliotecaUiGestor>(std::move(gestor));
}

std::shared_ptr<remoto::AccesoBiblioteca> acceso_biblioteca_http(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<AccesoBibliotecaGestor>(std::move(gestor));
}

std::shared_ptr<motor::ResolutorPistas> resolutor_pistas(std::shared_ptr<GestorCompartido> gestor) {
    return std::make_shared<ResolutorPistasGestor>(std::move(gestor));
}

void enlazar_servicios_biblioteca(ServiciosIpc& s, std::shared_ptr<GestorCompartido> gestor) {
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
        biblioteca::agregar_carpeta_musica(*g, ruta);
    };
    s.eliminar_carpeta_musica = [gestor](const std::string& ruta) {
        auto g = gestor->bloquear();
        biblioteca::eliminar_carpeta_musica(*g, ruta);
    };
    s.restaurar_carpeta_musica_defecto = [gestor] {
        auto g = gestor->bloquear();
        biblioteca::restaurar_carpeta_musica_defecto(*g);
    };
    s.cambiar_carpeta_cancionero = [gestor](const std::string& ruta) {
        auto g = gestor->bloquear();
        (void)biblioteca::cambiar_carpeta_cancionero(*g, ruta);
    };
    s.directorio_cancionero = [gestor] {
        auto g = gestor->bloquear();
        return g->directorio_cancionero.string();
    };
    s.hilo_escaneo_cancionero = [gestor] { hilo_escaneo_cancionero(*gestor); };
}

}  // namespace ridazer::nucleo
