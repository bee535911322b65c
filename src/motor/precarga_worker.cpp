/*
 * Runs the preload worker. A detached thread waits on the request channel and dispatches each
 * request, by its variant alternative, to Atender. Atender strips any CUE suffix from the path,
 * loads the track, and sends a PistaPrecargada, with the engine data already built, to the
 * response channel. After each successful deck load, a separate detached thread prepares chords
 * for that track. Before every wait, and once more on shutdown, the worker destroys what the
 * engine discarded, which keeps that work off the real-time thread.
 */
#include "motor/precarga_worker.h"

#include <chrono>
#include <exception>
#include <variant>

#include "comun/consola.h"
#include "comun/texto_utf8.h"
#include "comun/hilos.h"

namespace ridazer::motor {

namespace {

// Marks a path that names a track inside a CUE sheet; everything from its first occurrence on is
// cut off to get the file to open.
constexpr std::string_view SUFIJO_CUE = "#cue_";
// A skip tries at most this many positions.
constexpr std::size_t MAXIMO_CANDIDATAS = 5;

// A loader set in the context takes precedence over cargar_pista_en_ram.
comun::Resultado<std::shared_ptr<PistaEnRam>> cargar(const ContextoPrecarga& ctx, const PistaCueResuelta& r) {
    if (ctx.cargar) return ctx.cargar(r.ruta, r.offset_segundos, r.duracion_segundos);
    return cargar_pista_en_ram(r.ruta, r.offset_segundos, r.duracion_segundos);
}

// Path bytes and error text are converted with replacement only for the log line; the path itself
// is not altered.
void fallo_de_carga(std::string_view deck, const std::filesystem::path& ruta, const std::string& error) {
    comun::aviso("❌", "Estómago Pre-Cargador",
                 std::string("Fallo en ") + std::string(deck) + " (" + comun::utf8_con_reemplazo(ruta.native()) +
                     "): " + comun::utf8_con_reemplazo(error));
}

// La respuesta con todo lo que el motor necesita para instalarla ya preparado.
PistaPrecargada respuesta(std::shared_ptr<PistaEnRam> pista, std::uint64_t indice, std::int64_t pista_id,
                          std::uint8_t destino, std::uint64_t secuencia = 0) {
    PistaPrecargada r;
    // The engine data is built before the pointer is moved into r.pista, since `pista` is empty
    // afterwards. With a null track, `datos` keeps its defaults.
    if (pista) r.datos = datos_pista_motor(*pista);
    r.pista = std::move(pista);
    r.indice = indice;
    r.pista_id = pista_id;
    r.destino = destino;
    r.secuencia = secuencia;
    return r;
}

struct Atender {
    const ContextoPrecarga& ctx;
    CanalPistasPrecargadas& respuestas;

    // Only a Deck A failure is reported back, carrying the request's index, id and sequence. Deck
    // B and Cue PFL failures are only logged.
    void operator()(PeticionPrecarga::CargarDeckA& p) {
        auto r = cargar(ctx, resolver_pista_cue(ctx.resolutor.get(), p.ruta, p.pista_id));
        if (!r.ok()) {
            fallo_de_carga("Deck A", p.ruta, r.error());
            // El motor ya publicó esta pista al pedirla: se le avisa para que
            // vuelva a publicar la que sigue sonando.
            PistaPrecargada aviso;
            aviso.fallida = true;
            aviso.destino = DESTINO_DECK_A;
            aviso.indice = p.indice;
            aviso.pista_id = p.pista_id;
            aviso.secuencia = p.secuencia;
            respuestas.enviar(std::move(aviso));
            return;
        }
        // The response goes out before chord preparation is started.
        respuestas.enviar(respuesta(std::move(r.valor()), p.indice, p.pista_id, DESTINO_DECK_A, p.secuencia));
        lanzar_precarga_acordes(ctx, p.ruta, p.pista_id, p.indice);
    }
    void operator()(PeticionPrecarga::CargarDeckB& p) {
        auto r = cargar(ctx, resolver_pista_cue(ctx.resolutor.get(), p.ruta, p.pista_id));
        if (!r.ok()) return fallo_de_carga("Deck B", p.ruta, r.error());
        respuestas.enviar(respuesta(std::move(r.valor()), p.indice, p.pista_id, DESTINO_DECK_B));
        lanzar_precarga_acordes(ctx, p.ruta, p.pista_id, p.indice);
    }
    void operator()(PeticionPrecarga::CargarCuePfl& p) {
        auto r = cargar(ctx, resolver_pista_cue(ctx.resolutor.get(), p.ruta, p.pista_id));
        if (!r.ok()) return fallo_de_carga("Cue PFL", p.ruta, r.error());
        // Cue PFL responses carry index 0 and no sequence, and start no chord preparation.
        respuestas.enviar(respuesta(std::move(r.valor()), 0, p.pista_id, DESTINO_CUE));
    }
    // Builds candidate positions from the current track index and the requested step, then tries
    // them in order. The first one that loads goes to Deck A and ends the search. Without a
    // resolver, or when every candidate fails, nothing is sent.
    void operator()(PeticionPrecarga::SaltarPista& p) {
        struct Candidata {
            std::uint64_t indice;
            PistaSaltable pista;
        };
        std::vector<Candidata> candidatas;
        if (ctx.resolutor) {
            std::vector<PistaSaltable> pistas = ctx.resolutor->pistas_activas();
            // Without a shared index, the step counts from position 0.
            const std::uint64_t actual = ctx.indice_pista ? ctx.indice_pista->load(std::memory_order_relaxed) : 0;
            for (std::uint64_t i : posiciones_salto(pistas.size(), actual, p.delta))
                candidatas.push_back({i, std::move(pistas[i])});
        }
        for (auto& c : candidatas) {
            const std::filesystem::path ruta(c.pista.ruta_archivo);
            auto r = cargar(ctx, resolver_pista_cue(ctx.resolutor.get(), ruta, c.pista.id));
            if (!r.ok()) {
                comun::aviso("⚠️", "Failover Silencioso", "Saltando archivo corrupto/inaccesible: " + r.error());
                continue;
            }
            respuestas.enviar(respuesta(std::move(r.valor()), c.indice, c.pista.id, DESTINO_DECK_A));
            lanzar_precarga_acordes(ctx, ruta, c.pista.id, c.indice);
            return;
        }
    }
};

}  // namespace

// Without the marker, the path comes back whole with zero offset and duration. With it, the text
// before the marker is the file, and offset and duration come from the resolver's row for
// pista_id. With no resolver or no row, they stay 0. Example: "/m/disco.flac#cue_3" resolves to
// "/m/disco.flac".
PistaCueResuelta resolver_pista_cue(ResolutorPistas* resolutor, const std::filesystem::path& ruta,
                                    std::int64_t pista_id) {
    // Las rutas de Linux son bytes: se buscan tal cual (sin sustituir lo que no
    // sea UTF-8, que dejaría el archivo imposible de abrir).
    const std::string texto = ruta.string();
    const std::size_t corte = texto.find(SUFIJO_CUE);
    if (corte == std::string::npos) return {texto, 0.0, 0.0};
    PistaCueResuelta r{texto.substr(0, corte), 0.0, 0.0};
    if (resolutor) {
        if (auto fila = resolutor->fila_pista(pista_id)) {
            r.offset_segundos = fila->offset_segundos;
            r.duracion_segundos = fila->duracion_segundos;
        }
    }
    return r;
}

// Returns the positions k·delta steps from `actual`, wrapped into [0, n), for k = 1 up to min(n,
// 5). Example: n = 4, actual = 0 and delta = −1 gives 3, 2, 1, 0. The list is empty when n is 0.
std::vector<std::uint64_t> posiciones_salto(std::uint64_t n, std::uint64_t actual, std::int64_t delta) {
    std::vector<std::uint64_t> v;
    if (n == 0) return v;
    const std::uint64_t k_max = std::min<std::uint64_t>(n, MAXIMO_CANDIDATAS);
    // Aritmética en 128 bits: ni el índice ni el paso desbordan.
    const __int128 modulo = static_cast<__int128>(n);
    for (std::uint64_t k = 1; k <= k_max; ++k) {
        __int128 x = (static_cast<__int128>(actual) + static_cast<__int128>(k) * delta) % modulo;
        // The C++ remainder keeps the sign of the dividend, so a negative step lands in (−n, 0)
        // and is moved back into range: −1 % 4 = −1 becomes 3.
        if (x < 0) x += modulo;
        v.push_back(static_cast<std::uint64_t>(x));
    }
    return v;
}

void lanzar_precarga_acordes(const ContextoPrecarga& ctx, const std::filesystem::path& ruta, std::int64_t pista_id,
                             std::uint64_t indice) {
    // Without a chord callback, nothing is started.
    if (!ctx.acordes) return;
    try {
        comun::lanzar_hilo_desacoplado("precarga-acordes-espanol",
                                       [preparar = ctx.acordes, ruta, pista_id, indice] {
                                           preparar(ruta, pista_id, indice);
                                       });
    } catch (...) {
        // Sin hilo no hay guía: la pista suena igual.
    }
}

void atender_peticion_precarga(const ContextoPrecarga& ctx, PeticionPrecarga peticion,
                               CanalPistasPrecargadas& respuestas) {
    // std::visit calls the Atender overload that matches the request's alternative.
    std::visit(Atender{ctx, respuestas}, peticion.v);
}

void hilo_estomago_precarga(ContextoPrecarga ctx, std::shared_ptr<CanalPeticionesPrecarga> peticiones,
                            std::shared_ptr<CanalPistasPrecargadas> respuestas) {
    using namespace std::chrono_literals;
    for (;;) {
        // Lo que el motor soltó se destruye aquí, fuera del tiempo real.
        peticiones->vaciar_desechos();
        // Peticiones, desechos y el cierre despiertan al trabajador: el plazo
        // sólo es una red por si un aviso se perdiera.
        std::optional<PeticionPrecarga> p = peticiones->recibir_durante(500ms);
        // A timeout on an open channel just loops back. Once the channel is closed, one
        // non-blocking receive picks up anything still queued, and the loop ends only when that
        // finds nothing.
        if (!p) {
            if (!peticiones->cerrado()) continue;
            p = peticiones->intentar_recibir();  // lo enviado justo antes de cerrar
            if (!p) break;
        }
        // Exceptions derived from std::exception are logged and the loop goes on to the next
        // request; any other type leaves the thread function.
        try {
            atender_peticion_precarga(ctx, std::move(*p), *respuestas);
        } catch (const std::exception& e) {
            comun::aviso("❌", "Estómago Pre-Cargador", std::string("Fallo inesperado: ") + e.what());
        }
    }
    // Destroys the discards left after the last request.
    peticiones->vaciar_desechos();
}

// Returns a launcher that starts a detached worker thread each time it is called. Each thread gets
// its own copy of the context, and the lambda is mutable so its captures can be moved into
// hilo_estomago_precarga.
LanzadorPrecarga lanzador_precarga(ContextoPrecarga ctx) {
    return [ctx = std::move(ctx)](std::shared_ptr<CanalPeticionesPrecarga> peticiones,
                                  std::shared_ptr<CanalPistasPrecargadas> respuestas) {
        comun::lanzar_hilo_desacoplado("estomago-precarga-worker",
                                       [ctx, peticiones = std::move(peticiones),
                                        respuestas = std::move(respuestas)]() mutable {
                                           hilo_estomago_precarga(std::move(ctx), std::move(peticiones),
                                                                  std::move(respuestas));
                                       });
    };
}

}  // namespace ridazer::motor
