#pragma once
// GestorBiblioteca: la fachada de la biblioteca. Un solo registro que todo el
// sistema comparte tras un solo cerrojo (`GestorCompartido`): las carpetas de
// música, la del cancionero, la lista de pistas que recorre el reproductor, la
// caché de álbumes, la de estadísticas y el asa compartida de la base.
//
// Cada operación de abajo, salvo `iniciar_biblioteca`, se llama con el cerrojo
// del gestor ya tomado por quien llama (toda la operación, un reescaneo
// incluido). Las que tocan la base toman el cerrojo de la base ellas mismas y
// sólo alrededor de sus llamadas a la base. Orden siempre: gestor, luego base.
// Ninguna imprime nada.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/consultas_catalogo.h"
#include "biblioteca/consultas_enriquecimiento.h"
#include "biblioteca/copia_lista_activa.h"
#include "biblioteca/escaneo/escaneo.h"
#include "biblioteca/gestor_biblioteca_pistas.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {

// Un valor guardado tras su propio cerrojo. `bloquear()` da un acceso que
// suelta el cerrojo al destruirse.
template <class T>
class Custodiado {
public:
    template <class... A>
    explicit Custodiado(A&&... args) : valor_(std::forward<A>(args)...) {}
    Custodiado(const Custodiado&) = delete;
    Custodiado& operator=(const Custodiado&) = delete;

    class Acceso {
    public:
        T& operator*() const { return *valor_; }
        T* operator->() const { return valor_; }

    private:
        friend class Custodiado;
        Acceso(std::unique_lock<std::mutex> c, T* v) : candado_(std::move(c)), valor_(v) {}
        std::unique_lock<std::mutex> candado_;
        T* valor_;
    };

    Acceso bloquear() { return Acceso(std::unique_lock<std::mutex>(m_), &valor_); }
    // Sin esperar: nada si otro lo tiene.
    std::optional<Acceso> intentar_bloquear() {
        std::unique_lock<std::mutex> c(m_, std::try_to_lock);
        if (!c.owns_lock()) return std::nullopt;
        return Acceso(std::move(c), &valor_);
    }

private:
    std::mutex m_;
    T valor_;
};

// El asa de la base tras su cerrojo; la comparten el gestor, el enriquecedor,
// las letras, el cancionero y los manejadores HTTP.
using BaseDatosCompartida = Custodiado<BaseDatosBiblioteca>;

// Sincronización de la carpeta del cancionero (la importación de hojas de
// acordes). Se llama con el cerrojo de la base tomado.
using SincronizadorCancionero =
    std::function<comun::Resultado<ResultadoEscaneo>(BaseDatosBiblioteca&, const std::filesystem::path&)>;

// Lo que el gestor usa de fuera y recibe al arrancar.
struct EnlacesBiblioteca {
    // Descarta la respuesta guardada de la lista de álbumes del servidor HTTP;
    // se llama tras cada cambio de las cachés de álbumes o pistas. Puede faltar.
    std::function<void()> invalidar_cache_albumes;
    // Importación de la carpeta del cancionero; sin ella, cada sincronización falla.
    SincronizadorCancionero sincronizar_carpeta_cancionero;
    // Dónde deja el escaneo las carátulas incrustadas.
    OpcionesEscaneo opciones_escaneo;
};

struct GestorBiblioteca {
    std::filesystem::path carpeta_musica;                // carpeta activa (raíz que ve la página)
    std::vector<std::filesystem::path> carpetas_musica;  // raíces que cubre cada reescaneo
    std::filesystem::path directorio_cancionero;
    std::vector<Biblioteca> bibliotecas;  // una sola: "Biblioteca Principal"
    std::size_t indice_biblioteca = 0;    // fuera de rango cuenta como "sin lista activa"
    std::vector<AlbumBiblioteca> cache_albumes;
    EstadisticasBiblioteca estadisticas;
    std::shared_ptr<BaseDatosCompartida> base_datos;
    // La carpeta de música por omisión que recibió el arranque (la que vuelve
    // con `restaurar_carpeta_musica_defecto`).
    std::filesystem::path carpeta_musica_defecto;
    EnlacesBiblioteca enlaces;
    // La lista activa para las cargas, legible sin este cerrojo; la publica
    // cada reconstrucción de la lista (las copias del registro la comparten).
    std::shared_ptr<CopiaListaActiva> copia_lista = std::make_shared<CopiaListaActiva>();
};

// El gestor compartido: un cerrojo alrededor de todo el registro.
using GestorCompartido = Custodiado<GestorBiblioteca>;
std::shared_ptr<GestorCompartido> compartir_gestor(GestorBiblioteca gestor);

struct OpcionesInicioBiblioteca {
    // Archivo de la base; por omisión el que elige la regla de ubicación.
    std::optional<std::filesystem::path> ruta_base_datos;
    // Carpeta del ejecutable (para "cancionero"); por omisión la del proceso.
    std::optional<std::filesystem::path> carpeta_ejecutable;
    EnlacesBiblioteca enlaces;
    // Lanza un hilo con nombre; por omisión uno desacoplado que nadie espera.
    // Si lanza una excepción, el arranque sigue sin ese hilo.
    std::function<void(std::string nombre, std::function<void()> cuerpo)> lanzar_hilo;
};

// Abre la base, lee la carpeta del cancionero y las raíces, arma el registro y
// reconstruye las cachés. Con pistas ya conocidas lanza
// "sincronizador-diferencial-inicio" sobre una copia del registro; con la
// biblioteca vacía reescanea en el acto, antes de volver. Error fatal:
// "Error fatal inicializando SQLite en \"ruta\": <causa>".
//
// Una lista de raíces guardada vacía (el usuario quitó la última carpeta) se
// respeta: no hay raíces y `carpeta_musica` queda vacía; la carpeta por
// omisión sólo entra cuando no hay lista guardada o no se puede leer.
comun::Resultado<GestorBiblioteca> iniciar_biblioteca(const std::filesystem::path& carpeta_musica_defecto,
                                                      OpcionesInicioBiblioteca opciones = {});

// ---------------------------------------------------------------- lista activa
// La lista activa, o nada si `indice_biblioteca` no designa ninguna.
const std::vector<PistaBiblioteca>* lista_activa(const GestorBiblioteca& gestor);
std::vector<PistaBiblioteca>* lista_activa(GestorBiblioteca& gestor);
// Pistas de la lista activa (0 sin lista).
std::size_t cantidad_pistas_activas(const GestorBiblioteca& gestor);
// La pista de ese id en la lista activa; si no hay id o no está, la de esa
// posición; si tampoco, nada. (Para reproducir una pista pedida por la página.)
std::optional<PistaBiblioteca> buscar_pista_activa(const GestorBiblioteca& gestor, std::optional<std::int64_t> id,
                                                   std::optional<std::uint64_t> indice);

// ---------------------------------------------------------------- cachés
// Rellena la lista activa, reconstruye la caché de álbumes y las estadísticas
// desde la base, publica la copia de la lista para las cargas y descarta la
// respuesta HTTP de álbumes. Sólo entran las pistas que están bajo alguna de las raíces. Un fallo de lectura deja la
// caché vacía (no la anterior).
void reconstruir_cache_biblioteca(GestorBiblioteca& gestor);
// Escaneo diferencial de todas las raíces (con el cerrojo de la base durante
// todo el escaneo) y reconstrucción.
ResumenEscaneo reescanear_biblioteca(GestorBiblioteca& gestor);
// Copia de la caché; vacía, se lee de la base sin guardarla.
std::vector<AlbumBiblioteca> listar_albumes(GestorBiblioteca& gestor);
// Intérpretes por nombre; lista vacía ante un error de la base.
std::vector<FichaInterprete> listar_interpretes(GestorBiblioteca& gestor, const std::optional<std::string>& genero,
                                                const std::optional<std::string>& texto);
// Copia de la caché si cuenta algún álbum o pista; si no, de la base.
EstadisticasBiblioteca estadisticas_biblioteca(GestorBiblioteca& gestor);
std::optional<std::string> ruta_caratula_album(GestorBiblioteca& gestor, std::string_view artista,
                                               std::string_view album);
std::optional<AnalisisMusical> analisis_de_pista(GestorBiblioteca& gestor, std::int64_t pista_id);

// ---------------------------------------------------------------- carpetas de música
// ¿Es `carpeta` una de las raíces? (comparadas como rutas, componente a componente)
bool es_carpeta_musica(const GestorBiblioteca& gestor, const std::filesystem::path& carpeta);
// La añade si no estaba (y guarda la lista); reescanea en todo caso. Si la
// lista no se puede guardar, queda como estaba, no hay reescaneo y se devuelve
// el error de la base.
comun::Resultado<ResumenEscaneo> agregar_carpeta_musica(GestorBiblioteca& gestor,
                                                       const std::filesystem::path& carpeta);
// Quita cada raíz igual y guarda la lista (también vacía); si queda alguna, la
// primera pasa a ser la carpeta activa. Ni reescaneo ni reconstrucción: las
// pistas de la raíz quitada salen de las listas en la siguiente reconstrucción
// (sus filas siguen guardadas, con sus favoritos). Un fallo al guardar deja la
// lista como estaba. Sin raíz igual byte a byte, vale la raíz cuyo texto
// mostrado (con U+FFFD) es la ruta pedida; si varias se ven así, falla sin
// quitar nada.
comun::ResultadoVacio eliminar_carpeta_musica(GestorBiblioteca& gestor, const std::filesystem::path& carpeta);
// Raíces y carpeta activa := la carpeta por omisión; guarda y reescanea. Un
// fallo al guardar deja todo como estaba.
comun::Resultado<ResumenEscaneo> restaurar_carpeta_musica_defecto(GestorBiblioteca& gestor);
// Carpeta activa := `carpeta`; reescanea las raíces (que no cambian: la carpeta
// sólo se escanea si es una de ellas). Devuelve las pistas de la lista activa.
std::uint64_t cambiar_carpeta_biblioteca(GestorBiblioteca& gestor, std::string_view carpeta);

// ---------------------------------------------------------------- favoritos
// El estado nuevo, copiado a la lista activa y a la caché de álbumes; o el
// error de la base, sin tocar nada en memoria.
comun::Resultado<bool> conmutar_favorito_pista(GestorBiblioteca& gestor, std::int64_t pista_id);
comun::Resultado<bool> conmutar_favorito_album(GestorBiblioteca& gestor, std::string_view album_id);

// ---------------------------------------------------------------- cancionero
// Guarda la carpeta en "directorio_cancionero" y la sincroniza. Una carpeta
// que falta se crea; si la ruta no es ni puede ser una carpeta (un archivo, o
// algo bajo uno), falla sin tocar la carpeta actual ni la guardada.
comun::Resultado<ResultadoEscaneo> cambiar_carpeta_cancionero(GestorBiblioteca& gestor, std::string_view carpeta);
// Sincroniza la carpeta actual; un error da un resultado vacío.
ResultadoEscaneo escanear_cancionero(GestorBiblioteca& gestor);

// ---------------------------------------------------------------- etiquetas
// Cambia en memoria (no en la base ni en el archivo) los tres textos de la
// pista en esa posición de la lista activa y de su copia en cada álbum.
// false si la posición no existe.
bool corregir_metadatos_pista(GestorBiblioteca& gestor, std::uint64_t posicion, std::string_view titulo,
                              std::string_view artista, std::string_view album);
// La posición en la lista activa de la pista con ese id, o nada.
std::optional<std::uint64_t> posicion_de_pista(const GestorBiblioteca& gestor, std::int64_t id);

}  // namespace ridazer::biblioteca
