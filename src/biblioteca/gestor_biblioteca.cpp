/*
 * Builds and maintains the library registry: startup opens the database, picks the songbook
 * folder, reads the music roots, rebuilds the caches and then either starts a background sync on a
 * copy of the registry or rescans at once. Each cache rebuild reads track and album rows under the
 * database lock, keeps only tracks under a root, groups them by album, publishes the active list
 * and calls the invalidation hook. Operations that change roots or favorites write to the database
 * first and touch memory only on success. Every function expects the caller to hold the manager
 * lock and takes the database lock only around its own database calls.
 */
#include "biblioteca/gestor_biblioteca.h"

#include <nlohmann/json.hpp>

#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "biblioteca/consultas_ajustes.h"
#include "biblioteca/escaneo/anexos.h"
#include "biblioteca/escaneo/texto.h"
#include "biblioteca/formas_json.h"
#include "biblioteca/trabajadores.h"
#include "comun/hilos.h"
#include "comun/texto_utf8.h"

namespace ridazer::biblioteca {

using comun::Fallo;
using comun::Resultado;
namespace fs = std::filesystem;

namespace {

// The hook is optional, so an empty std::function is skipped rather than called.
void invalidar(const GestorBiblioteca& g) {
    if (g.enlaces.invalidar_cache_albumes) g.enlaces.invalidar_cache_albumes();
}

// Both callers already hold the database lock, which the linked importer requires; without an
// importer every sync fails with this message.
Resultado<ResultadoEscaneo> sincronizar(const GestorBiblioteca& g, BaseDatosBiblioteca& bd, const fs::path& carpeta) {
    if (g.enlaces.sincronizar_carpeta_cancionero) return g.enlaces.sincronizar_carpeta_cancionero(bd, carpeta);
    return Fallo("La importación del cancionero no está enlazada");
}

// Reads the Linux /proc/self/exe link; on error or with no parent it returns ".", so the songbook
// candidate becomes the relative path "cancionero".
fs::path carpeta_del_ejecutable() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return ".";
    return exe.parent_path();
}

// The error_code overload makes an unreadable path count as missing instead of throwing.
bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Componente a componente; una barra final o un "." intermedio no cuentan.
bool misma_carpeta(const fs::path& a, const fs::path& b) {
    // Compares byte for byte, without resolving links or "..": "/m/./a/" and "/m/a" match because
    // the "." and the empty trailing component are skipped, but "a/../b" and "b" do not.
    auto ia = a.begin(), ib = b.begin();
    const auto fa = a.end(), fb = b.end();
    auto saltar = [](fs::path::iterator& it, fs::path::iterator fin, const fs::path::iterator inicio) {
        while (it != fin && (it->empty() || (*it == "." && it != inicio))) ++it;
    };
    // A leading "." is not skipped (it is the first element), so "./x" and "x" differ.
    const auto ia0 = ia, ib0 = ib;
    while (true) {
        saltar(ia, fa, ia0);
        saltar(ib, fb, ib0);
        // Equal only when both run out together, so "/m" against "/m/a" is false.
        if (ia == fa || ib == fb) return ia == fa && ib == fb;
        if (ia->native() != ib->native()) return false;
        ++ia;
        ++ib;
    }
}

// ¿Está el archivo de una pista (el de su imagen, para una pista CUE) bajo
// alguna de las raíces? Se compara como texto con cada raíz normalizada; sólo
// una ruta que no casa así se normaliza a su vez (componentes "." o barras
// dobles).
class FiltroRaices {
public:
    // Normalizes each root and strips trailing slashes while keeping a bare "/": "/musica/"
    // becomes "/musica"; empty and "." roots are dropped, so with no usable root no track passes.
    explicit FiltroRaices(const std::vector<fs::path>& raices) {
        for (const auto& r : raices) {
            std::string t = r.lexically_normal().native();
            while (t.size() > 1 && t.back() == '/') t.pop_back();
            if (!t.empty() && t != ".") raices_.push_back(std::move(t));
        }
    }
    // Tries the raw text first; only on a miss is the track path normalized, so "/musica//a.flac"
    // passes on the second loop as "/musica/a.flac".
    bool operator()(std::string_view ruta) const {
        for (const auto& r : raices_)
            if (debajo(ruta, r)) return true;
        const std::string normal = fs::path(std::string(ruta)).lexically_normal().native();
        for (const auto& r : raices_)
            if (debajo(normal, r)) return true;
        return false;
    }

private:
    // The path must be strictly longer and have a '/' right after the prefix, so "/musica2/x" is
    // not under "/musica" and a root is not under itself; root "/" accepts any absolute path
    // longer than "/".
    static bool debajo(std::string_view ruta, std::string_view raiz) {
        if (raiz == "/") return ruta.size() > 1 && ruta.front() == '/';
        return ruta.size() > raiz.size() && ruta.compare(0, raiz.size(), raiz) == 0 && ruta[raiz.size()] == '/';
    }
    std::vector<std::string> raices_;
};

// A nonzero total stored in the row wins; zero falls back to the number of tracks that passed the
// root filter.
AlbumBiblioteca album_de_fila(FilaAlbum&& f, std::vector<PistaBiblioteca>&& pistas) {
    AlbumBiblioteca a;
    a.id = std::move(f.id);
    a.titulo = std::move(f.titulo);
    a.artista = std::move(f.interprete_nombre);
    a.anio = f.anio;
    a.genero = std::move(f.genero);
    a.total_pistas = f.total_pistas != 0 ? static_cast<std::uint64_t>(f.total_pistas) : pistas.size();
    a.ruta_caratula = std::move(f.ruta_caratula);
    a.historia = std::move(f.historia_disco);
    a.pistas = std::move(pistas);
    a.favorito = f.favorito;
    return a;
}

using GruposPorAlbum = std::unordered_map<std::string, std::vector<PistaBiblioteca>>;

// Each album takes its group and erases it from the map, so groups left over (tracks whose album
// has no row) are dropped; an album without tracks gets an empty list. Order follows the rows.
std::vector<AlbumBiblioteca> armar_albumes(std::vector<FilaAlbum>&& filas, GruposPorAlbum& grupos) {
    std::vector<AlbumBiblioteca> albumes;
    albumes.reserve(filas.size());
    for (auto& f : filas) {
        std::vector<PistaBiblioteca> pistas;
        if (auto it = grupos.find(f.id); it != grupos.end()) {
            pistas = std::move(it->second);
            grupos.erase(it);
        }
        albumes.push_back(album_de_fila(std::move(f), std::move(pistas)));
    }
    return albumes;
}

// Quita los álbumes cuyas pistas quedaron todas fuera de las raíces.
void quitar_albumes_fuera(std::vector<FilaAlbum>& filas, const std::unordered_set<std::string>& fuera,
                          const GruposPorAlbum& grupos) {
    // An album goes only if some track was outside and none stayed inside; an album with no track
    // rows at all is never in `fuera` and stays.
    if (fuera.empty()) return;
    std::erase_if(filas, [&](const FilaAlbum& a) { return fuera.contains(a.id) && !grupos.contains(a.id); });
}

// Default launcher: a detached thread that nobody joins.
void lanzar_por_omision(std::string nombre, std::function<void()> cuerpo) {
    comun::lanzar_hilo_desacoplado(std::move(nombre), std::move(cuerpo));
}

}  // namespace

std::shared_ptr<GestorCompartido> compartir_gestor(GestorBiblioteca gestor) {
    return std::make_shared<GestorCompartido>(std::move(gestor));
}

// ---------------------------------------------------------------- arranque

Resultado<GestorBiblioteca> iniciar_biblioteca(const fs::path& carpeta_defecto, OpcionesInicioBiblioteca opciones) {
    const fs::path ruta_bd = opciones.ruta_base_datos ? *opciones.ruta_base_datos : resolver_ruta_base_datos();
    auto abierta = abrir_base_datos(ruta_bd);
    if (!abierta)
        return Fallo("Error fatal inicializando SQLite en " + ruta_entre_comillas(ruta_bd) + ": " + abierta.error());

    GestorBiblioteca g;
    // The database handle and `copia_lista` are shared_ptrs, so every copy of the registry,
    // including the sync thread's, uses the same database and published list.
    g.base_datos = std::make_shared<BaseDatosCompartida>(std::move(*abierta));
    // A single library at index 0, so the active list exists from here on.
    g.bibliotecas.push_back(Biblioteca{NOMBRE_BIBLIOTECA_PRINCIPAL, {}});
    g.indice_biblioteca = 0;
    g.carpeta_musica_defecto = carpeta_defecto;
    g.enlaces = std::move(opciones.enlaces);

    // Carpeta del cancionero: la guardada; si no, la primera que exista de
    // <ejecutable>/cancionero y <música>/cancionero; si ninguna, la primera.
    std::optional<std::string> cancionero_guardado;
    std::optional<std::vector<fs::path>> raices;
    {
        // The database lock lives only in this block and is released before the filesystem checks.
        auto bd = g.base_datos->bloquear();
        cancionero_guardado = leer_configuracion(*bd, CLAVE_DIRECTORIO_CANCIONERO);
    }
    if (cancionero_guardado) {
        g.directorio_cancionero = *cancionero_guardado;
    } else {
        const fs::path exe = opciones.carpeta_ejecutable ? *opciones.carpeta_ejecutable : carpeta_del_ejecutable();
        const fs::path junto_exe = exe / "cancionero";
        const fs::path en_musica = carpeta_defecto / "cancionero";
        if (existe(junto_exe)) g.directorio_cancionero = junto_exe;
        else if (existe(en_musica)) g.directorio_cancionero = en_musica;
        else g.directorio_cancionero = junto_exe;
    }
    if (!existe(g.directorio_cancionero)) {
        std::error_code ec;
        // The error code is ignored: a missing songbook folder leaves startup running.
        fs::create_directories(g.directorio_cancionero, ec);  // un fallo no detiene el arranque
    }

    {
        auto bd = g.base_datos->bloquear();
        // nullopt (no saved list or unreadable) brings in the default folder; a saved empty list
        // stays empty and `carpeta_musica` is left unset.
        raices = leer_carpetas_musica(*bd);
    }
    g.carpetas_musica = raices ? std::move(*raices) : std::vector<fs::path>{carpeta_defecto};
    if (!g.carpetas_musica.empty()) g.carpeta_musica = g.carpetas_musica.front();

    // Must come before the track count below, which reads the rebuilt active list.
    reconstruir_cache_biblioteca(g);

    if (cantidad_pistas_activas(g) > 0) {
        auto lanzar = opciones.lanzar_hilo ? opciones.lanzar_hilo : lanzar_por_omision;
        try {
            // The lambda owns a copy of the registry; its lists and caches are separate from `g`,
            // only the shared pointers are common. `mutable` lets it move the copy into the thread
            // body.
            lanzar("sincronizador-diferencial-inicio",
                   [copia = g]() mutable { hilo_sincronizacion_inicio(std::move(copia)); });
        } catch (...) {
            // Sin hilo el arranque sigue igual, en silencio.
        }
    } else {
        (void)reescanear_biblioteca(g);
    }
    return g;
}

// ---------------------------------------------------------------- lista activa

const std::vector<PistaBiblioteca>* lista_activa(const GestorBiblioteca& g) {
    if (g.indice_biblioteca >= g.bibliotecas.size()) return nullptr;
    return &g.bibliotecas[g.indice_biblioteca].pistas;
}

std::vector<PistaBiblioteca>* lista_activa(GestorBiblioteca& g) {
    if (g.indice_biblioteca >= g.bibliotecas.size()) return nullptr;
    return &g.bibliotecas[g.indice_biblioteca].pistas;
}

std::size_t cantidad_pistas_activas(const GestorBiblioteca& g) {
    const auto* l = lista_activa(g);
    return l ? l->size() : 0;
}

// A linear search by id comes first; an id that is absent falls through to the position, so `id=7,
// indice=0` with no id 7 returns the first track.
std::optional<PistaBiblioteca> buscar_pista_activa(const GestorBiblioteca& g, std::optional<std::int64_t> id,
                                                   std::optional<std::uint64_t> indice) {
    const auto* l = lista_activa(g);
    if (!l) return std::nullopt;
    if (id) {
        for (const auto& p : *l)
            if (p.id == *id) return p;
    }
    if (indice && *indice < l->size()) return (*l)[*indice];
    return std::nullopt;
}

// ---------------------------------------------------------------- cachés

void reconstruir_cache_biblioteca(GestorBiblioteca& g) {
    std::vector<FilaPista> filas_pistas;
    std::vector<FilaAlbum> filas_albumes;
    EstadisticasBiblioteca estadisticas;
    {
        auto bd = g.base_datos->bloquear();
        // A failed read leaves the vector empty, so the rebuilt caches are empty rather than the
        // previous ones.
        if (auto r = pistas_para_reproductor(*bd)) filas_pistas = std::move(*r);
        if (auto r = consultar_albumes(*bd, std::nullopt, std::nullopt, std::nullopt, std::nullopt))
            filas_albumes = std::move(*r);
        estadisticas = consultar_estadisticas(*bd);
    }

    GruposPorAlbum grupos;
    const FiltroRaices bajo_raices(g.carpetas_musica);
    std::unordered_set<std::string> fuera;  // álbumes con alguna pista fuera de las raíces
    if (auto* lista = lista_activa(g)) {
        // Cleared and refilled in place; the list pointer stays the same.
        lista->clear();
        lista->reserve(filas_pistas.size());
        grupos.reserve(filas_albumes.size());
        for (auto& f : filas_pistas) {
            if (!bajo_raices(f.ruta_archivo)) {
                fuera.insert(f.album_id);
                continue;
            }
            std::string album_id = std::move(f.album_id);
            PistaBiblioteca p = convertir_fila_pista(std::move(f));
            // Each kept track is stored twice, copied into its album group and moved into the
            // active list, which is why favorites and metadata edits must patch both.
            grupos[album_id].push_back(p);
            lista->push_back(std::move(p));
        }
        // Published only after the list is complete; with no active list an empty one is
        // published.
        if (g.copia_lista) g.copia_lista->publicar(*lista);
    } else if (g.copia_lista) {
        g.copia_lista->publicar({});
    }
    // Releases the moved-from rows before the albums are built.
    filas_pistas.clear();
    // Un álbum cuyas pistas quedaron todas fuera de las raíces sale también.
    quitar_albumes_fuera(filas_albumes, fuera, grupos);
    g.cache_albumes = armar_albumes(std::move(filas_albumes), grupos);
    g.estadisticas = std::move(estadisticas);
    invalidar(g);
}

ResumenEscaneo reescanear_biblioteca(GestorBiblioteca& g) {
    ResumenEscaneo resumen;
    {
        auto bd = g.base_datos->bloquear();
        // The database lock is held for the whole scan and released before the rebuild, which
        // takes it again itself.
        resumen = escanear_carpetas_musica(*bd, g.carpetas_musica, g.enlaces.opciones_escaneo);
    }
    reconstruir_cache_biblioteca(g);
    invalidar(g);
    return resumen;
}

std::vector<AlbumBiblioteca> listar_albumes(GestorBiblioteca& g) {
    // A nonempty cache is copied; an empty one is rebuilt from the database on every call and
    // never stored, applying the same root filter as the full rebuild.
    if (!g.cache_albumes.empty()) return g.cache_albumes;
    std::vector<FilaAlbum> filas_albumes;
    std::vector<FilaPista> filas_pistas;
    {
        auto bd = g.base_datos->bloquear();
        auto albumes = consultar_albumes(*bd, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // A failed or empty album query returns at once, without reading tracks.
        if (!albumes || albumes->empty()) return {};
        filas_albumes = std::move(*albumes);
        if (auto r = pistas_para_reproductor(*bd)) filas_pistas = std::move(*r);
    }
    GruposPorAlbum grupos;
    const FiltroRaices bajo_raices(g.carpetas_musica);
    std::unordered_set<std::string> fuera;
    for (auto& f : filas_pistas) {
        if (!bajo_raices(f.ruta_archivo)) {
            fuera.insert(f.album_id);
            continue;
        }
        std::string album_id = std::move(f.album_id);
        grupos[album_id].push_back(convertir_fila_pista(std::move(f)));
    }
    quitar_albumes_fuera(filas_albumes, fuera, grupos);
    return armar_albumes(std::move(filas_albumes), grupos);
}

std::vector<FichaInterprete> listar_interpretes(GestorBiblioteca& g, const std::optional<std::string>& genero,
                                                const std::optional<std::string>& texto) {
    auto bd = g.base_datos->bloquear();
    auto r = consultar_interpretes(*bd, genero, texto);
    if (!r) return {};
    return std::move(*r);
}

EstadisticasBiblioteca estadisticas_biblioteca(GestorBiblioteca& g) {
    // The cache counts only if it shows some album or track; an all-zero cache sends the query to
    // the database.
    if (g.estadisticas.total_albumes != 0 || g.estadisticas.total_pistas != 0) return g.estadisticas;
    auto bd = g.base_datos->bloquear();
    return consultar_estadisticas(*bd);
}

std::optional<std::string> ruta_caratula_album(GestorBiblioteca& g, std::string_view artista,
                                               std::string_view album) {
    auto bd = g.base_datos->bloquear();
    return buscar_ruta_caratula(bd->conexion, artista, album);
}

std::optional<AnalisisMusical> analisis_de_pista(GestorBiblioteca& g, std::int64_t pista_id) {
    auto bd = g.base_datos->bloquear();
    return leer_analisis_musical(*bd, pista_id);
}

// ---------------------------------------------------------------- carpetas de música

bool es_carpeta_musica(const GestorBiblioteca& g, const fs::path& carpeta) {
    // Linear over the roots, using component-wise comparison, so "/m/" matches root "/m".
    for (const auto& r : g.carpetas_musica)
        if (misma_carpeta(r, carpeta)) return true;
    return false;
}

Resultado<ResumenEscaneo> agregar_carpeta_musica(GestorBiblioteca& g, const fs::path& carpeta) {
    // The list is saved before memory changes, so a save failure leaves `carpetas_musica`
    // untouched; an existing root skips the save but still rescans.
    if (!es_carpeta_musica(g, carpeta)) {
        std::vector<fs::path> nuevas = g.carpetas_musica;
        nuevas.push_back(carpeta);
        {
            auto bd = g.base_datos->bloquear();
            if (auto r = guardar_carpetas_musica(*bd, nuevas); !r) return Fallo(r.error());
        }
        g.carpetas_musica = std::move(nuevas);
    }
    return reescanear_biblioteca(g);
}

comun::ResultadoVacio eliminar_carpeta_musica(GestorBiblioteca& g, const fs::path& carpeta) {
    std::vector<fs::path> nuevas = g.carpetas_musica;
    // erase_if returns the number removed; zero moves on to matching by displayed text.
    if (std::erase_if(nuevas, [&](const fs::path& r) { return misma_carpeta(r, carpeta); }) == 0) {
        // La página recibe cada raíz como texto (U+FFFD en lugar de lo que no
        // es UTF-8) y pide quitarla con ese texto: sin raíz igual byte a byte,
        // se quita la que se ve así, si es una sola.
        std::vector<fs::path> vistas;
        // Each root is turned into its displayed form (invalid bytes as U+FFFD) and compared with
        // the requested path.
        for (const auto& r : nuevas)
            if (misma_carpeta(fs::path(comun::utf8_con_reemplazo(r.native())), carpeta)) vistas.push_back(r);
        // Two distinct roots shown the same way, for example two with different invalid bytes both
        // shown as one text, make the request ambiguous, so nothing is removed.
        for (const auto& v : vistas)
            if (!misma_carpeta(v, vistas.front()))
                return Fallo("Hay varias carpetas de música que se muestran como \"" + texto_de_ruta(carpeta) +
                             "\": no se quitó ninguna");
        if (!vistas.empty())
            std::erase_if(nuevas, [&](const fs::path& r) { return misma_carpeta(r, vistas.front()); });
    }
    {
        auto bd = g.base_datos->bloquear();
        // Saved even when nothing matched, so the call succeeds with the list unchanged.
        if (auto r = guardar_carpetas_musica(*bd, nuevas); !r) return r;
    }
    g.carpetas_musica = std::move(nuevas);
    // With no roots left, the active folder keeps its old value.
    if (!g.carpetas_musica.empty()) g.carpeta_musica = g.carpetas_musica.front();
    return {};
}

Resultado<ResumenEscaneo> restaurar_carpeta_musica_defecto(GestorBiblioteca& g) {
    std::vector<fs::path> nuevas{g.carpeta_musica_defecto};
    {
        auto bd = g.base_datos->bloquear();
        if (auto r = guardar_carpetas_musica(*bd, nuevas); !r) return Fallo(r.error());
    }
    g.carpetas_musica = std::move(nuevas);
    g.carpeta_musica = g.carpeta_musica_defecto;
    return reescanear_biblioteca(g);
}

std::uint64_t cambiar_carpeta_biblioteca(GestorBiblioteca& g, std::string_view carpeta) {
    // Only the active folder changes; it is neither saved nor added to the roots, so the scan
    // covers the unchanged roots.
    g.carpeta_musica = fs::path(std::string(carpeta));
    (void)reescanear_biblioteca(g);
    return cantidad_pistas_activas(g);
}

// ---------------------------------------------------------------- favoritos

Resultado<bool> conmutar_favorito_pista(GestorBiblioteca& g, std::int64_t pista_id) {
    Resultado<bool> r = Fallo("");
    {
        // The lock is released before patching memory; the patch runs only if the database toggle
        // succeeded.
        auto bd = g.base_datos->bloquear();
        r = actualizar_favorito_pista(*bd, pista_id);
    }
    if (!r) return r;
    const bool estado = *r;
    if (auto* lista = lista_activa(g)) {
        // Only the first matching track in the list, and in each album, is updated.
        for (auto& p : *lista) {
            if (p.id == pista_id) {
                p.favorito = estado;
                break;
            }
        }
    }
    for (auto& a : g.cache_albumes) {
        for (auto& p : a.pistas) {
            if (p.id == pista_id) {
                p.favorito = estado;
                break;
            }
        }
    }
    invalidar(g);
    return estado;
}

Resultado<bool> conmutar_favorito_album(GestorBiblioteca& g, std::string_view album_id) {
    Resultado<bool> r = Fallo("");
    {
        auto bd = g.base_datos->bloquear();
        r = actualizar_favorito_album(*bd, album_id);
    }
    if (!r) return r;
    const bool estado = *r;
    // Only the album cache changes; tracks in the active list keep their own favorite flags.
    for (auto& a : g.cache_albumes) {
        if (a.id == album_id) {
            a.favorito = estado;
            break;
        }
    }
    invalidar(g);
    return estado;
}

// ---------------------------------------------------------------- cancionero

Resultado<ResultadoEscaneo> cambiar_carpeta_cancionero(GestorBiblioteca& g, std::string_view carpeta) {
    // Una carpeta que falta se crea; una ruta que es un archivo (o pasa por
    // uno) no sirve, y la carpeta guardada sigue siendo la de antes.
    const fs::path nueva(std::string{carpeta});
    std::error_code ec;
    // If the existence check fails, a create is still attempted; is_directory then rejects a file
    // or a path through one.
    if (!fs::exists(nueva, ec)) fs::create_directories(nueva, ec);
    if (!fs::is_directory(nueva, ec))
        return Fallo("No se puede usar como carpeta del cancionero: \"" + texto_de_ruta(nueva) +
                     "\" no es una carpeta ni se puede crear");
    // Set in memory before saving; the save result is ignored, so a failed save still switches and
    // syncs the folder for this session.
    g.directorio_cancionero = nueva;
    // The lock is kept for both the save and the sync, as the importer needs it held.
    auto bd = g.base_datos->bloquear();
    (void)guardar_configuracion(*bd, CLAVE_DIRECTORIO_CANCIONERO, carpeta);
    return sincronizar(g, *bd, g.directorio_cancionero);
}

ResultadoEscaneo escanear_cancionero(GestorBiblioteca& g) {
    auto bd = g.base_datos->bloquear();
    auto r = sincronizar(g, *bd, g.directorio_cancionero);
    // Any sync failure becomes an empty result and its message is lost.
    if (!r) return ResultadoEscaneo{};
    return std::move(*r);
}

// ---------------------------------------------------------------- etiquetas

std::optional<std::uint64_t> posicion_de_pista(const GestorBiblioteca& g, std::int64_t id) {
    const auto* lista = lista_activa(g);
    if (!lista) return std::nullopt;
    for (std::size_t i = 0; i < lista->size(); ++i)
        if ((*lista)[i].id == id) return i;
    return std::nullopt;
}

bool corregir_metadatos_pista(GestorBiblioteca& g, std::uint64_t posicion, std::string_view titulo,
                              std::string_view artista, std::string_view album) {
    auto* lista = lista_activa(g);
    if (!lista || posicion >= lista->size()) return false;
    auto aplicar = [&](PistaBiblioteca& p) {
        p.titulo = titulo;
        p.artista = artista;
        p.album = album;
    };
    // The edited track's id then locates its copies inside the album cache.
    PistaBiblioteca& pista = (*lista)[posicion];
    aplicar(pista);
    for (auto& a : g.cache_albumes) {
        for (auto& p : a.pistas) {
            if (p.id == pista.id) {
                aplicar(p);
                break;
            }
        }
    }
    invalidar(g);
    return true;
}

}  // namespace ridazer::biblioteca
