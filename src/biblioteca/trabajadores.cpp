#include "biblioteca/trabajadores.h"

#include <fmt/format.h>

#include <utility>

#include "biblioteca/escaneo/texto.h"
#include "biblioteca/formas_json.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "mensajes/actividad.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;
using mensajes::ComandoCola;

namespace {

// Arma la notificación con los álbumes del gestor; si se pudo escribir, sella
// la actividad y la empuja. Un fallo no empuja ni sella nada.
void notificar(GestorBiblioteca& g, mensajes::ColaComandos& cola, std::string_view directorio_raiz) {
    auto texto = texto_notificacion_biblioteca(listar_albumes(g), directorio_raiz);
    if (!texto) return;
    mensajes::marcar_actividad();
    mensajes::empujar_comando(
        cola, ComandoCola(ComandoCola::BibliotecaActualizada{mensajes::TextoCompartido(std::move(*texto))}));
}

}  // namespace

void hilo_sincronizacion_inicio(GestorBiblioteca copia) {
    const ResumenEscaneo resumen = reescanear_biblioteca(copia);
    if (resumen.actualizadas != 0)
        comun::progreso("⚡", "Biblioteca",
                        fmt::format("Sincronización diferencial de inicio: {} pistas nuevas/actualizadas.",
                                    resumen.actualizadas));
    const ResultadoEscaneo cancionero = escanear_cancionero(copia);
    if (cancionero.canciones_nuevas != 0 || cancionero.canciones_actualizadas != 0)
        comun::progreso("📚", "Cancionero",
                        fmt::format("Sincronización de canciones: {} nuevas, {} actualizadas de {} archivos en {}",
                                    cancionero.canciones_nuevas, cancionero.canciones_actualizadas,
                                    cancionero.archivos_escaneados,
                                    ruta_entre_comillas(copia.directorio_cancionero)));
}

void hilo_reescaneo_biblioteca(std::shared_ptr<GestorCompartido> gestor, std::shared_ptr<mensajes::ColaComandos> cola,
                               fs::path carpeta,
                               std::string texto_carpeta) {
    auto g = gestor->bloquear();
    const bool es_raiz = es_carpeta_musica(*g, carpeta);
    const std::uint64_t pistas = cambiar_carpeta_biblioteca(*g, texto_carpeta);
    if (es_raiz) {
        comun::progreso("📚", "Biblioteca Async",
                        fmt::format("Directorio re-escaneado: {} ({} pistas detectadas)", texto_de_ruta(carpeta),
                                    pistas));
    } else {
        // La carpeta activa cambió, pero el reescaneo cubre sólo las raíces:
        // decirlo, en vez de darla por re-escaneada.
        comun::progreso("📚", "Biblioteca Async",
                        fmt::format("Directorio activo: {} (no es una carpeta de música de la biblioteca: no se "
                                    "escaneó; {} pistas en la biblioteca)",
                                    texto_de_ruta(carpeta), pistas));
    }
    if (const auto* lista = lista_activa(*g); lista && !lista->empty() && cola) {
        // La primera pista entra por la misma orden que cualquier otra carga
        // (con su cambio de reloj del dispositivo), no directa al motor. Va con
        // su ruta: el gestor sigue tomado mientras la orden puede ejecutarse.
        const PistaBiblioteca& primera = lista->front();
        mensajes::empujar_comando(*cola, ComandoCola(ComandoCola::Pista{
                                             primera.id, 0, mensajes::TextoCompartido(primera.ruta_archivo)}));
    }
    if (cola) notificar(*g, *cola, texto_carpeta);
}

void hilo_correccion_digicom(std::shared_ptr<GestorCompartido> gestor, std::shared_ptr<mensajes::ColaComandos> cola,
                             std::uint64_t indice, std::optional<std::int64_t> id, std::string titulo,
                             std::string artista, std::string album) {
    auto g = gestor->bloquear();
    // Con id se corrige esa pista, esté donde esté en la lista activa; un id que
    // ya no está no corrige ninguna (la posición podría ser de otra pista).
    std::optional<std::uint64_t> posicion = indice;
    if (id) posicion = posicion_de_pista(*g, *id);
    if (posicion && corregir_metadatos_pista(*g, *posicion, titulo, artista, album))
        comun::progreso("🎚️", "DIGICOM",
                        fmt::format("Metadatos corregidos en pista #{}: {} - {}", *posicion, artista, titulo));
    if (cola) notificar(*g, *cola, texto_de_ruta(g->carpeta_musica));
}

void lanzar_reescaneo_biblioteca(std::shared_ptr<GestorCompartido> gestor,
                                 std::shared_ptr<mensajes::ColaComandos> cola, fs::path carpeta,
                                 std::string texto_carpeta) {
    comun::lanzar_hilo_desacoplado(
        "ridazer-escaner-carpeta", [gestor = std::move(gestor), cola = std::move(cola),
                                    carpeta = std::move(carpeta), texto = std::move(texto_carpeta)] {
            hilo_reescaneo_biblioteca(gestor, cola, carpeta, texto);
        });
}

void lanzar_correccion_digicom(std::shared_ptr<GestorCompartido> gestor,
                               std::shared_ptr<mensajes::ColaComandos> cola, std::uint64_t indice,
                               std::optional<std::int64_t> id, std::string titulo, std::string artista,
                               std::string album) {
    comun::lanzar_hilo_desacoplado("ridazer-digicom-tags",
                                   [gestor = std::move(gestor), cola = std::move(cola), indice, id,
                                    titulo = std::move(titulo), artista = std::move(artista),
                                    album = std::move(album)] {
                                       hilo_correccion_digicom(gestor, cola, indice, id, titulo, artista, album);
                                   });
}

}  // namespace ridazer::biblioteca
