/*
 * Runs an endless background loop that fills in album covers and histories, artist photos and
 * biographies, and track lyrics, translations and analysis. Each cycle reads a batch of pending
 * albums, then artists, then tracks while holding the shared database lock. It works each row with
 * the lock released and takes the lock again only to write the results and set enriquecido = 1.
 * Before each cycle and each row it waits while usuario_activo reports recent user activity. Rows
 * whose marking fails go into per-kind sets and are skipped for the rest of the process.
 */
#include "enriquecedor/enriquecedor_biblioteca.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "biblioteca/claves_texto.h"
#include "biblioteca/extractor_metadatos.h"
#include "comun/archivo_regular.h"
#include "comun/hilos.h"
#include "comun/texto_utf8.h"
#include "enriquecedor/busquedas_web.h"
#include "enriquecedor/lrclib.h"
#include "enriquecedor/traductor_web.h"
#include "mensajes/actividad.h"
#include "musica/guia_armonica.h"
#include "musica/letras/archivo_lrc.h"
#include "musica/letras/texto_lrc.h"
#include "musica/letras/traduccion.h"
#include "musica/registros_analisis.h"
#include "plataforma/silicio.h"

namespace ridazer::enriquecedor {

// Stored as the timed lyric of every track longer than UMBRAL_PISTA_CONTINUA_S.
const std::string_view LETRA_PISTA_CONTINUA =
    "[00:00.00] 💿 [Álbum Completo Continuo]\n"
    "[00:05.00] \u2139\uFE0F Pista continua sin división individual de temas.";

namespace {

namespace fs = std::filesystem;
using biblioteca::AlbumPendiente;
using biblioteca::InterpretePendiente;
using biblioteca::PistaPendiente;

using comun::en_blanco;

bool es_archivo(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool existe(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the path still counts as
    // existing.
    return fs::exists(fs::symlink_status(p, ec));
}

// Las rutas de imágenes del servidor pueden estar sirviendo el destino: entra
// por un temporal renombrado, así nadie ve nunca una imagen a medias.
bool escribir_bytes(const fs::path& ruta, std::span<const std::uint8_t> bytes) {
    return comun::escribir_archivo_atomico(
        ruta, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// El archivo de la pista con otra extensión (añadida si no tiene); nada para
// una pista de hoja CUE, cuyo archivo es de toda la hoja.
std::optional<fs::path> ruta_hermana(const std::string& ruta_audio, const char* extension) {
    auto lrc = musica::ruta_lrc_de_pista(ruta_audio);
    if (!lrc) return std::nullopt;
    return lrc->replace_extension(extension);
}

// Fixed values used to build a harmonic guide when the file could not be analysed.
musica::AnalisisAcustico analisis_de_respaldo() {
    musica::AnalisisAcustico a;
    a.tonalidad = "E Major";
    a.compas = "4/4";
    a.bpm = 120.0;
    a.es_instrumental = false;
    return a;
}

}  // namespace

bool usuario_activo(std::uint8_t nivel, std::uint64_t sello_ms, std::chrono::system_clock::time_point ahora) {
    // Levels 1 to 3 mean active whatever the stamp says. A zero stamp means no activity was ever
    // recorded.
    if (nivel >= 1 && nivel <= 3) return true;
    if (sello_ms == 0) return false;
    const auto desde_epoca = ahora.time_since_epoch();
    // A clock reading before the epoch is treated as active, so the caller keeps waiting.
    if (desde_epoca.count() < 0) return true;
    const std::uint64_t ahora_ms = mensajes::sello_actividad_ms(ahora);
    // A stamp in the future counts as age 0. Example: now is 10000 ms and the stamp is 9000, so
    // the age is 1000 and the user is active if that is below VENTANA_ACTIVIDAD_MS.
    const std::uint64_t edad = sello_ms > ahora_ms ? 0 : ahora_ms - sello_ms;
    return edad < VENTANA_ACTIVIDAD_MS;
}

bool imagen_reconocida(std::span<const std::uint8_t> b) {
    auto empieza = [&](std::size_t desde, std::string_view firma) {
        return b.size() >= desde + firma.size() && std::memcmp(b.data() + desde, firma.data(), firma.size()) == 0;
    };
    // Compares the leading bytes with fixed signatures. The WebP case needs "RIFF" at offset 0 and
    // "WEBP" at offset 8, so anything shorter than 12 bytes fails it.
    return empieza(0, "\xFF\xD8\xFF") || empieza(0, "\x89PNG\r\n\x1A\n") || empieza(0, "GIF87a") ||
           empieza(0, "GIF89a") || (empieza(0, "RIFF") && empieza(8, "WEBP"));
}

bool crear_archivo_nuevo(const fs::path& ruta, std::string_view texto) {
    // O_EXCL makes an existing file a failure instead of overwriting it. O_NOFOLLOW refuses a
    // symlink as the final path component.
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t hecho = 0;
    while (ok && hecho < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        // An interrupted write is retried. A write of zero bytes counts as a failure, so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else hecho += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(ruta.c_str());  // nuestro, a medias: mejor nada
    return ok;
}

bool titulo_album_solo_marcado(std::string_view t) {
    // These texts stand for an unknown album, so no web search is made for them.
    return t.empty() || t == "Colección Local" || t == "Álbum Desconocido";
}

bool nombre_interprete_solo_marcado(std::string_view n) {
    return n.empty() || n == "Vuzozidevo Duvivo" || n == "Artista Desconocido";
}

std::string hoja_pista(const PistaPendiente& p, std::string_view letra, const musica::AnalisisAcustico* a) {
    // Example: a duration of 215.04 seconds prints as "215.0s".
    std::string s = fmt::format("# {} - {}\n\n- **Álbum:** {}\n- **Duración:** {:.1f}s\n", p.interprete, p.titulo,
                                p.album, p.duracion_segundos);
    // The tempo, key and instrumental lines appear only when an analysis is given.
    if (a)
        s += fmt::format("- **Tempo:** {:.1f} BPM\n- **Tonalidad:** {}\n- **Instrumental:** {}\n\n", a->bpm,
                         a->tonalidad, a->es_instrumental ? "Sí" : "No");
    s += "## Letra / Estructura Armónica\n\n```lrc\n";
    s += letra;
    s += "\n```\n";
    return s;
}

bool guardar_pista_enriquecida(biblioteca::BaseDatosBiblioteca& bd, const PistaEnriquecida& p) {
    (void)biblioteca::guardar_letra_pista(bd, p.id, p.letra, p.letra_espanol, p.sincronizada);
    if (const auto* a = p.analisis)
        (void)biblioteca::guardar_analisis_musical(bd, p.id, a->bpm, a->tonalidad, a->compas, a->es_instrumental,
                                                   p.acordes_json, p.secciones_json);
    auto s = bd.conexion.preparar("UPDATE pistas SET enriquecido = 1 WHERE id = ?1");
    return s && s->vincular(1, p.id) && s->ejecutar();
}

// The cache folders are built from the member entorno_, because the parameter has already been
// moved from.
Enriquecedor::Enriquecedor(std::shared_ptr<biblioteca::BaseDatosCompartida> bd, EntornoEnriquecedor entorno)
    : bd_(std::move(bd)),
      entorno_(std::move(entorno)),
      carpeta_portadas_(entorno_.carpeta_cache / "covers"),
      carpeta_artistas_(entorno_.carpeta_cache / "artists") {}

std::chrono::system_clock::time_point Enriquecedor::ahora() const {
    // The injected clock and sleep let tests run the loop without real waiting.
    return entorno_.reloj ? entorno_.reloj() : std::chrono::system_clock::now();
}

void Enriquecedor::dormir(std::chrono::milliseconds t) const {
    if (entorno_.dormir) entorno_.dormir(t);
    else std::this_thread::sleep_for(t);
}

void Enriquecedor::preparar_carpetas() {
    std::error_code ec;
    fs::create_directories(carpeta_portadas_, ec);
    fs::create_directories(carpeta_artistas_, ec);
}

void Enriquecedor::esperar_inactividad(std::chrono::milliseconds paso) {
    while (usuario_activo(mensajes::ACTIVIDAD_RECIENTE.load(std::memory_order_relaxed),
                          mensajes::ULTIMA_ACTIVIDAD_MS.load(std::memory_order_relaxed), ahora()))
        dormir(paso);
}

bool Enriquecedor::marcar(std::string_view sql, const std::string* id_texto, std::int64_t id_pista) {
    auto g = bd_->bloquear();
    auto s = g->conexion.preparar(sql);
    if (!s) return false;
    // Albums and artists use a text id and tracks an integer id. id_texto chooses which binding is
    // used.
    auto v = id_texto ? s->vincular(1, *id_texto) : s->vincular(1, id_pista);
    return v && s->ejecutar();
}

std::optional<std::string> Enriquecedor::bajar_imagen(const std::string& direccion, const fs::path& destino) {
    auto bytes = descargar_bytes_url(direccion);
    // A download whose first bytes match no known image signature is dropped before anything is
    // written.
    if (!bytes || !imagen_reconocida(bytes.valor())) return std::nullopt;
    if (!escribir_bytes(destino, bytes.valor())) return std::nullopt;
    return destino.string();
}

bool Enriquecedor::ciclo() {
    esperar_inactividad(ESPERA_ACTIVIDAD_CICLO);
    bool trabajo = false;

    // Cada lote se pide con el cerrojo y se trabaja sin él, fila a fila.
    auto lote = [&](auto pedir, auto& fallidas, auto trabajar) {
        // The row type is whatever the query returns, so one lambda serves albums, artists and
        // tracks.
        decltype(pedir(std::declval<biblioteca::BaseDatosBiblioteca&>())) filas;
        {
            auto g = bd_->bloquear();
            filas = pedir(*g);
        }
        for (const auto& f : filas) {
            if (fallidas.contains(f.id)) continue;
            esperar_inactividad(ESPERA_ACTIVIDAD_FILA);
            // The call comes before the ||, so every row is still worked after trabajo is already
            // true.
            trabajo = (this->*trabajar)(f) || trabajo;
        }
    };
    lote([](auto& bd) { return biblioteca::albumes_pendientes(bd, LOTE_ENRIQUECIMIENTO); }, albumes_fallidos_,
         &Enriquecedor::trabajar_album);
    lote([](auto& bd) { return biblioteca::interpretes_pendientes(bd, LOTE_ENRIQUECIMIENTO); },
         interpretes_fallidos_, &Enriquecedor::trabajar_interprete);
    lote([](auto& bd) { return biblioteca::pistas_pendientes(bd, LOTE_ENRIQUECIMIENTO); }, pistas_fallidas_,
         &Enriquecedor::trabajar_pista);
    // True when any row did real work. In that case correr starts the next cycle without its
    // pause.
    return trabajo;
}

bool Enriquecedor::trabajar_album(const AlbumPendiente& a) {
    static constexpr std::string_view MARCA = "UPDATE albumes SET enriquecido = 1 WHERE id = ?1";
    // Placeholder titles are only marked and return false, so they do not count as work.
    if (titulo_album_solo_marcado(a.titulo)) {
        if (!marcar(MARCA, &a.id, 0)) albumes_fallidos_.insert(a.id);
        return false;
    }
    const fs::path destino =
        carpeta_portadas_ / (biblioteca::clave_cache(a.interprete) + "_" + biblioteca::clave_cache(a.titulo) + ".jpg");
    std::optional<std::string> portada;
    // Cover sources, in order: the stored path if it is still a regular file, the cached file, the
    // first track's embedded art, then iTunes, Deezer and MusicBrainz, and finally the Wikipedia
    // thumbnail.
    if (a.ruta_caratula && !a.ruta_caratula->empty() && es_archivo(*a.ruta_caratula)) {
        portada = *a.ruta_caratula;
    } else if (es_archivo(destino)) {
        portada = destino.string();
    } else {
        std::optional<std::string> primera;
        {
            auto g = bd_->bloquear();
            primera = biblioteca::primera_pista_album(*g, a.id);
        }
        if (primera)
            if (auto bytes = biblioteca::extraer_caratula_incrustada(*primera); bytes && escribir_bytes(destino, *bytes))
                portada = destino.string();
    }

    const std::string artista = artista_principal(a.interprete);
    const std::string titulo = limpiar_titulo_busqueda(a.titulo);
    const DireccionesWeb& d = entorno_.direcciones;
    if (!portada) {
        auto direccion = buscar_portada_itunes(artista, titulo, d);
        if (!direccion) direccion = buscar_portada_deezer(artista, titulo, d);
        if (!direccion) direccion = buscar_portada_musicbrainz(artista, titulo, d);
        if (direccion) portada = bajar_imagen(*direccion, destino);
    }
    std::optional<std::string> historia;
    // Searches "<title> (álbum)" first, then the bare cleaned title.
    auto resumen = buscar_resumen_wikipedia(titulo + " (álbum)", d);
    if (!resumen) resumen = buscar_resumen_wikipedia(titulo, d);
    if (resumen) {
        historia = resumen->extracto;
        if (!portada && resumen->miniatura) portada = bajar_imagen(*resumen->miniatura, destino);
    }

    bool marcado = false;
    {
        auto g = bd_->bloquear();
        auto dos = [&](std::string_view sql, const std::string& valor) {
            if (auto s = g->conexion.preparar(sql); s && s->vincular(1, valor) && s->vincular(2, a.id))
                (void)s->ejecutar();
        };
        if (portada) dos("UPDATE albumes SET ruta_caratula = ?1 WHERE id = ?2", *portada);
        if (historia) dos("UPDATE albumes SET historia_disco = ?1 WHERE id = ?2", *historia);
        // The cover and history writes can fail without notice. Only the marking decides whether
        // the album goes into the failed set.
        if (auto s = g->conexion.preparar(MARCA); s && s->vincular(1, a.id)) marcado = s->ejecutar().ok();
    }
    if (!marcado) albumes_fallidos_.insert(a.id);
    dormir(PAUSA_TRAS_ALBUM);
    return true;
}

bool Enriquecedor::trabajar_interprete(const InterpretePendiente& i) {
    static constexpr std::string_view MARCA = "UPDATE interpretes SET enriquecido = 1 WHERE id = ?1";
    if (nombre_interprete_solo_marcado(i.nombre)) {
        if (!marcar(MARCA, &i.id, 0)) interpretes_fallidos_.insert(i.id);
        return false;
    }
    const fs::path destino = carpeta_artistas_ / (biblioteca::clave_cache(i.nombre) + ".jpg");
    std::optional<std::string> foto;
    // An existing file at the destination is reused and no photo is downloaded.
    if (existe(destino)) foto = destino.string();
    std::optional<std::string> biografia;
    if (auto resumen = buscar_resumen_wikipedia(i.nombre, entorno_.direcciones)) {
        biografia = resumen->extracto;
        if (!foto && resumen->miniatura) foto = bajar_imagen(*resumen->miniatura, destino);
    }
    bool marcado = false;
    {
        auto g = bd_->bloquear();
        (void)biblioteca::actualizar_interprete(*g, i.id, foto, biografia, std::nullopt);
        if (auto s = g->conexion.preparar(MARCA); s && s->vincular(1, i.id)) marcado = s->ejecutar().ok();
    }
    if (!marcado) interpretes_fallidos_.insert(i.id);
    dormir(PAUSA_TRAS_ALBUM);
    return true;
}

bool Enriquecedor::trabajar_pista(const PistaPendiente& p) {
    auto marcar_aqui = [&](biblioteca::BaseDatosBiblioteca& bd) {
        auto s = bd.conexion.preparar("UPDATE pistas SET enriquecido = 1 WHERE id = ?1");
        return s && s->vincular(1, p.id) && s->ejecutar();
    };
    // A track over the threshold gets the fixed lyric, 120 BPM, 4/4 and the instrumental flag,
    // with no web lookup, and does not count as work.
    if (p.duracion_segundos > UMBRAL_PISTA_CONTINUA_S) {
        bool marcado = false;
        {
            auto g = bd_->bloquear();
            (void)biblioteca::guardar_letra_pista(*g, p.id, LETRA_PISTA_CONTINUA, std::nullopt, true);
            (void)biblioteca::guardar_analisis_musical(*g, p.id, 120.0, std::nullopt, "4/4", true, std::nullopt,
                                                       std::nullopt);
            marcado = marcar_aqui(*g);
        }
        if (!marcado) pistas_fallidas_.insert(p.id);
        return false;
    }

    const DireccionesWeb& d = entorno_.direcciones;
    const std::optional<fs::path> ruta_lrc = musica::ruta_lrc_de_pista(p.ruta_archivo);
    std::optional<std::string> letra;
    bool sincronizada = false;
    // Lyric sources, in order: the sidecar .lrc file, the lyric embedded in the metadata, then
    // LRCLIB. Blank text from any source is skipped.
    if (ruta_lrc)
        if (auto texto = musica::leer_lrc(*ruta_lrc); texto && !en_blanco(*texto)) letra = std::move(*texto);
    if (!letra) {
        auto m = biblioteca::extraer_metadatos(p.ruta_archivo);
        if (m.letra && !en_blanco(*m.letra)) letra = std::move(*m.letra);
    }
    if (letra) {
        sincronizada = musica::tiene_marcas_tiempo(*letra);
    } else if (auto r = buscar_letra_lrclib(p.interprete, p.titulo, d)) {
        // If LRCLIB sends a synced lyric that is non-empty but blank, the plain lyric is not
        // tried, and the track falls through to the harmonic guide.
        if (r->letra_sincronizada && !r->letra_sincronizada->empty()) {
            if (!en_blanco(*r->letra_sincronizada)) {
                letra = *r->letra_sincronizada;
                sincronizada = true;
            }
        } else if (r->letra_llana && !en_blanco(*r->letra_llana)) {
            letra = *r->letra_llana;
            sincronizada = false;
        }
    }

    std::optional<musica::AnalisisAcustico> analisis;
    if (auto r = musica::analizar_archivo(p.ruta_archivo)) analisis = std::move(r).valor();

    std::optional<std::string> espanol;
    if (letra) {
        // The web translator is passed to traducir_letra as a callback that receives each piece of
        // text.
        std::string e = musica::traducir_letra(
            *letra, [&d](std::string_view t) { return solicitar_traduccion(t, d); });
        // Lo que vuelve sin traducir no se guarda como traducción.
        if (!en_blanco(e) && musica::traduccion_aceptable(*letra, e)) espanol = std::move(e);
    } else {
        // With no lyric at all, a harmonic guide supplies both the lyric and the Spanish text and
        // is always marked as synced. The guide is built from the analysis, or from the fixed
        // fallback when there is none.
        const musica::GuiaArmonica guia =
            musica::generar_guia_armonica(p.interprete, p.titulo, analisis ? *analisis : analisis_de_respaldo());
        letra = guia.letra_original;
        sincronizada = true;
        if (!en_blanco(guia.letra_espanol)) espanol = guia.letra_espanol;
    }

    // hecha points into the local analisis, so it has to be saved before this function returns.
    PistaEnriquecida hecha{p.id, *letra, std::move(espanol), sincronizada, analisis ? &*analisis : nullptr, {}, {}};
    if (analisis) {
        hecha.acordes_json = musica::serializar_lista_acordes(analisis->acordes);
        hecha.secciones_json = musica::serializar_lista_secciones(analisis->secciones);
    }
    bool marcado = false;
    {
        auto g = bd_->bloquear();
        marcado = guardar_pista_enriquecida(*g, hecha);
    }
    if (!marcado) pistas_fallidas_.insert(p.id);

    // Runs only when the track has its own .lrc path. Both the .lrc and .md files are created only
    // if absent, so existing files are never overwritten.
    if (ruta_lrc) {
        (void)crear_archivo_nuevo(*ruta_lrc, *letra);
        if (auto md = ruta_hermana(p.ruta_archivo, "md"))
            (void)crear_archivo_nuevo(*md, hoja_pista(p, *letra, analisis ? &*analisis : nullptr));
    }
    dormir(PAUSA_TRAS_PISTA);
    return true;
}

void Enriquecedor::correr() {
    preparar_carpetas();
    dormir(PAUSA_ARRANQUE_ENRIQUECEDOR);
    // Loops forever. The pause applies only after a cycle that did no real work.
    for (;;)
        if (!ciclo()) dormir(PAUSA_CICLO_ENRIQUECEDOR);
}

void hilo_enriquecedor(std::shared_ptr<biblioteca::BaseDatosCompartida> bd, EntornoEnriquecedor entorno) {
    (void)plataforma::nice_hilo(NICE_ENRIQUECEDOR);
    Enriquecedor e(std::move(bd), std::move(entorno));
    e.correr();
}

comun::ResultadoVacio iniciar_enriquecedor(std::shared_ptr<biblioteca::BaseDatosCompartida> bd,
                                           EntornoEnriquecedor entorno) {
    try {
        // The thread is detached and never joined. Only a failure to launch it is reported.
        comun::lanzar_hilo_desacoplado("ruvuvor-izadavudodiz-araz",
                                       [bd = std::move(bd), entorno = std::move(entorno)]() mutable {
                                           hilo_enriquecedor(std::move(bd), std::move(entorno));
                                       });
    } catch (...) {
        return comun::Fallo("No se pudo iniciar el hilo del enriquecedor");
    }
    return {};
}

}  // namespace ridazer::enriquecedor
