/*
 * Runs the UI thread's periodic executor: on each AntesDeEsperar event at least PERIODO_EJECUTOR
 * after the last run, it applies header-probe frequencies, drains the command queue, posts CD
 * status, beats the heartbeat and updates the load governor. Each ComandoCola becomes engine
 * messages, page scripts, console lines or detached workers. Loading a deck A track may first
 * switch the DAC clock; a switch that rebuilds streams runs on a TrabajadorRelojDac, and while
 * ctx.carga_tras_reloj is set every new command is parked in ordenes_retenidas and replayed in
 * order once the switch is collected. Header probes report back through frecuencias_sondeadas,
 * tagged with the cargas_deck_a counter.
 */
#include "nucleo/ejecutor_ui.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "comun/consola.h"
#include "comun/hilos.h"
#include "comun/numeros_json.h"
#include "comun/texto_utf8.h"
#include "locucion/decodificacion_voz.h"
#include "mensajes/actividad.h"
#include "nucleo/latido_ui.h"

namespace ridazer::nucleo {

using mensajes::ComandoCola;
using mensajes::ComandoMotor;

namespace {

// Last-resort rate, used only when neither the output cells nor the engine report a nonzero rate.
constexpr std::uint32_t FRECUENCIA_RESERVA_HZ = 44100;

void enviar(ContextoBucleUi& ctx, ComandoMotor m) {
    // Sin motor, o con su buzón cerrado, el mensaje se suelta sin aviso.
    if (ctx.motor) ctx.motor->enviar(std::move(m));
}

// Without a screen ctx.ventana is empty, so the pointer handed over can be null.
void pagina(ContextoBucleUi& ctx, std::string_view guion) { notificar_pagina(ctx.ventana.get(), guion); }

void salida(std::string texto) { comun::linea_salida(texto); }

std::string_view activado_o_bypass(bool activo) { return activo ? "ACTIVADO" : "BYPASS"; }
std::string_view letra_deck(std::uint8_t deck) { return deck == 0 ? "A" : "B"; }

// Formats an optional id for the error line: an id of 7 prints "Some(7)", an empty one prints
// "None".
std::string opcional_depuracion(const std::optional<std::int64_t>& id) {
    return id ? fmt::format("Some({})", *id) : std::string("None");
}

// Un hilo trabajador desacoplado; si no se puede lanzar, la orden se pierde.
void lanzar_trabajador(std::string nombre, std::function<void()> cuerpo) {
    // Thread-creation exceptions are swallowed so a failed launch never unwinds out of the
    // executor pass.
    try {
        comun::lanzar_hilo_desacoplado(std::move(nombre), std::move(cuerpo));
    } catch (const std::exception&) {
    }
}

// La frecuencia actual de la salida: la de sus celdas, si no la publicada por
// el motor, si no 44.100 Hz.
std::uint32_t frecuencia_salida(const ContextoBucleUi& ctx) {
    // Worked example: output cells at 48000 give 48000; cells at 0 with engine dac_sr at 96000
    // give 96000; both at 0 give 44100.
    if (ctx.salida && ctx.salida->celdas.tasa_actual) {
        if (auto t = ctx.salida->celdas.tasa_actual->load(); t != 0) return t;
    }
    if (ctx.estado_motor) {
        if (auto t = ctx.estado_motor->dac_sr.load(std::memory_order_relaxed); t != 0) return t;
    }
    return FRECUENCIA_RESERVA_HZ;
}

// Lo que las dos cargas de deck comparten: la ruta dada o la de la biblioteca.
struct CargaPista {
    std::string ruta;
    std::int64_t id = 0;
    std::uint64_t indice = 0;
    // 0 means the rate is unknown; pedir_frecuencia then leaves the clock alone.
    std::uint32_t frecuencia = 0;
};

// Precedence: an id > 0 is looked up by id only; failing that, a non-empty given path is used as
// is; otherwise the library resolves by id or index. `con_frecuencia` affects only the given-path
// branch.
std::optional<CargaPista> preparar_carga(ContextoBucleUi& ctx, const std::optional<std::int64_t>& id,
                                         std::uint64_t indice, const std::optional<mensajes::TextoCompartido>& ruta,
                                         bool con_frecuencia) {
    CargaPista c;
    // Una pista de la biblioteca se abre por su id: la ruta que manda la página
    // es la forma para mostrar (un nombre que no es UTF-8 llega con U+FFFD y
    // no abriría nada); la guardada son los bytes del archivo.
    if (id && *id > 0 && ctx.biblioteca) {
        // solo_id true makes a missing id fall through to the path branch instead of landing on
        // the track at index 0.
        if (auto p = ctx.biblioteca->intentar_resolver(id, 0, true)) {
            c.ruta = std::move(p->ruta);
            c.id = p->id;
            c.indice = p->indice;
            c.frecuencia = p->sample_rate;
            return c;
        }
    }
    if (ruta && !ruta->empty()) {
        c.ruta = ruta->str();
        c.id = id.value_or(0);
        c.indice = indice;
        // Only the library's stored rate is consulted here, never the file. A 0 result is what
        // lets cargar_deck_a start a header probe.
        if (con_frecuencia) c.frecuencia = frecuencia_de_ruta(ctx, c.ruta);
    } else {
        // No usable path: the library resolves with solo_id false, so an unknown id falls back to
        // the index.
        auto p = resolver_pista_biblioteca(ctx, id, indice);
        if (!p) return std::nullopt;
        c.ruta = std::move(p->ruta);
        c.id = p->id;
        c.indice = p->indice;
        c.frecuencia = p->sample_rate;
    }
    // A library entry with an empty path is treated like an unresolved track.
    if (c.ruta.empty()) return std::nullopt;
    return c;
}

// La salida ya corre a `hz`: el analizador (que sólo toca este hilo) y el
// motor lo saben.
void frecuencia_conmutada(ContextoBucleUi& ctx, std::uint32_t hz) {
    // The analyzer is retuned on this thread before the engine receives the new rate.
    if (ctx.salida) ctx.salida->analizador.fijar_tasa(static_cast<float>(hz));
    enviar(ctx, ComandoMotor::FrecuenciaMuestreo{hz});
}

// Conmuta el reloj del dispositivo a la frecuencia de la pista (salvo con la
// doble bandeja) y, si conmutó, se la dice al motor; después envía la carga,
// si la hay. Reconstruir los streams corre en el hilo del reloj: la carga (y
// toda orden que venga detrás) espera a que acabe. Si el hilo no arranca, aquí.
void pedir_frecuencia(ContextoBucleUi& ctx, std::uint32_t hz,
                      std::optional<ComandoMotor::CargarDeckA> carga = std::nullopt) {
    // When the dual-deck mode is on, or hz is 0, no clock switch happens and the load is sent
    // straight away.
    const bool doble = ctx.estado_motor && ctx.estado_motor->modo_doble_bandeja.load(std::memory_order_relaxed);
    if (hz != 0 && !doble && ctx.salida) {
        // The worker gets a pointer to the salida held in ctx, so ctx.salida must stay in place
        // until recoger_conmutacion_reloj collects the result. If pedir refuses the job, control
        // falls through to the synchronous switch below.
        if (ctx.salida->conmutacion_reconstruye(hz)) {
            if (!ctx.reloj_dac) ctx.reloj_dac = std::make_unique<TrabajadorRelojDac>();
            if (ctx.reloj_dac->pedir([s = &*ctx.salida, hz] { return s->conmutar_reloj_dac(hz); })) {
                // From here on, ejecutar_comando parks every command and
                // aplicar_frecuencias_sondeadas stops reading until the switch is collected; the
                // load travels with the pending switch.
                ctx.carga_tras_reloj = ContextoBucleUi::CargaTrasReloj{hz, std::move(carga)};
                return;
            }
        }
        // Synchronous path: only a successful switch updates the analyzer and the engine.
        if (ctx.salida->conmutar_reloj_dac(hz)) frecuencia_conmutada(ctx, hz);
    }
    // The load is sent whether or not the switch succeeded. It goes after the frequency message,
    // so the engine gets the new rate first.
    if (carga) enviar(ctx, std::move(*carga));
}

// Lee la cabecera del archivo en un hilo aparte (un FIFO o un disco lento no
// detienen la interfaz); la frecuencia vuelve por el canal del contexto.
void sondear_frecuencia(ContextoBucleUi& ctx, std::string ruta) {
    // Without a probe service nothing is launched, and the track keeps the current clock.
    if (!ctx.servicios.frecuencia_de_archivo) return;
    lanzar_trabajador("ridazer-sonda-frecuencia",
                      [sonda = ctx.servicios.frecuencia_de_archivo, canal = ctx.frecuencias_sondeadas,
                       carga = ctx.cargas_deck_a, ruta = std::move(ruta)] {
                          // Zero or failed probes send nothing. `carga` is the cargas_deck_a value
                          // at launch, so an answer can be matched to the load that asked for it.
                          if (auto f = sonda(ruta); f && *f != 0) canal->enviar(FrecuenciaSondeada{carga, *f});
                      });
}

void cargar_deck_a(ContextoBucleUi& ctx, ComandoCola::Pista& p) {
    auto c = preparar_carga(ctx, p.id, p.indice, p.ruta, true);
    if (!c) {
        comun::linea_error(fmt::format("⚠️ [Do Zevovav] No se pudo resolver la ruta de audio para pista ID {}, índice {}",
                                       opcional_depuracion(p.id), p.indice));
        return;
    }
    salida(fmt::format("▶ [Motor Audio Instantáneo] Pista #{}: {}", c->id, comun::utf8_con_reemplazo(c->ruta)));
    // Incremented before the probe is launched, so the probe carries this load's number. Any
    // earlier probe still running becomes stale.
    ++ctx.cargas_deck_a;
    // Una ruta que la biblioteca no conoce: su frecuencia llega después, de su cabecera.
    const bool sondear = c->frecuencia == 0 && p.ruta && !p.ruta->empty();
    if (sondear) sondear_frecuencia(ctx, c->ruta);
    // With frecuencia 0 the load goes out at once. A probe result arriving later may still switch
    // the clock under the playing track.
    pedir_frecuencia(ctx, c->frecuencia, ComandoMotor::CargarDeckA{std::filesystem::path(std::move(c->ruta)), c->indice, c->id});
}

void cargar_deck_b(ContextoBucleUi& ctx, ComandoCola::CargarPistaDeckB& p) {
    // Deck B never looks up a rate and never switches the clock. An unresolved track is dropped
    // without a console line.
    auto c = preparar_carga(ctx, p.id, p.indice, p.ruta, false);
    if (!c) return;
    salida(fmt::format("🎛️ [Motor Audio Lock-Free] Cargando pista en Deck B #{}: {}", c->id,
                       comun::utf8_con_reemplazo(c->ruta)));
    // Dual-deck mode is switched on before the deck B load, so the engine is in that mode when the
    // track arrives.
    enviar(ctx, ComandoMotor::DobleBandeja{true});
    enviar(ctx, ComandoMotor::CargarDeckB{std::filesystem::path(std::move(c->ruta)), c->indice, c->id});
}

// detalle_literal is inserted verbatim. Callers pass a ready JavaScript literal: either a fixed
// single-quoted string or text run through literal_texto_pagina.
std::string guion_microfono(bool activo, std::string_view detalle_literal) {
    return fmt::format("if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador({}, {});",
                       activo ? "true" : "false", detalle_literal);
}

void conmutar_afinador(ContextoBucleUi& ctx, bool activo) {
    // The flag is stored before the microphone is opened, so it reflects the request even when
    // opening fails.
    ctx.afinador_activo = activo;
    auto& mic = ctx.entrada_afinador;
    if (activo) {
        // An already open microphone is reported as active without being reopened.
        if (mic.microfono_abierto) {
            pagina(ctx, guion_microfono(true, "'Micrófono Activo'"));
            return;
        }
        // A missing opener service is handled like a failed open, with a fixed message shown to
        // the page.
        comun::Resultado<std::string> r =
            ctx.servicios.abrir_microfono
                ? ctx.servicios.abrir_microfono(mic)
                : comun::Resultado<std::string>(
                      comun::Fallo("No se encontró ningún micrófono o interfaz de entrada conectada."));
        if (r) {
            salida(fmt::format("🎙️ [Afinador de Laboratorio] Entrada abierta: {}", r.valor()));
            pagina(ctx, guion_microfono(true, comun::literal_texto_pagina(r.valor())));
        } else {
            comun::linea_error(fmt::format("⚠️ [Afinador de Laboratorio] Error al abrir mic: {}", r.error()));
            pagina(ctx, guion_microfono(false, comun::literal_texto_pagina(r.error())));
        }
        return;
    }
    // Closing resets the stream, the open flag and the peak to 0. The page is told "Inactivo" even
    // when the microphone was already closed.
    if (mic.microfono_abierto) {
        mic.stream_microfono.reset();
        mic.microfono_abierto = false;
        mic.pico_microfono = 0.0f;
        salida("🛑 [Afinador de Laboratorio] Micrófono desactivado facultativamente (0 ATP / 0 CPU)");
    }
    pagina(ctx, guion_microfono(false, "'Inactivo'"));
}

void sonar_acorde(ContextoBucleUi& ctx, ComandoCola::SonarAcordeKarplus& a) {
    // An empty chord, or no synthesis service, drops the order silently.
    if (a.frecuencias.empty() || !ctx.servicios.rasguear_acorde) return;
    // Articulation mode 1 rings for 2.6 s; every other mode rings for 2.2 s.
    const double segundos = a.modo_articulacion == 1 ? 2.6 : 2.2;
    // El sonido del programa se genera a la frecuencia actual de la salida.
    const std::uint32_t frecuencia = frecuencia_salida(ctx);
    auto rasguear = [rasguear_acorde = ctx.servicios.rasguear_acorde, cola = ctx.nervio.cola_comandos,
                     frecuencias = std::move(a.frecuencias), segundos, rasgueo = a.rasgueo_ms, frecuencia,
                     articulacion = a.modo_articulacion, perfil = a.perfil_cuerpo] {
        std::vector<float> mono = rasguear_acorde(frecuencias, segundos, rasgueo, frecuencia, articulacion, perfil);
        // La locución del motor es estéreo intercalado.
        std::vector<float> estereo(mono.size() * 2);
        // Each mono sample i goes to both slots 2i and 2i+1, so 3 mono samples become 6
        // interleaved values.
        for (std::size_t i = 0; i < mono.size(); ++i) estereo[2 * i] = estereo[2 * i + 1] = mono[i];
        mensajes::marcar_actividad();
        // The chord re-enters the command queue instead of going to the engine directly, so it
        // passes through the rate check in the EmitirLocucion branch.
        if (cola) cola->empujar(ComandoCola::EmitirLocucion{std::move(estereo), frecuencia});
    };
    // Without a rasgueo worker the chord is rendered synchronously on the UI thread.
    if (!ctx.rasgueos) {
        rasguear();
        return;
    }
    // If the worker refuses the job, the chord is dropped after a warning.
    if (!ctx.rasgueos->pedir(std::move(rasguear)))
        comun::aviso("⚠️", "Acordes", "Un acorde se perdió: su trabajador está cerrado.");
}

// Las órdenes de CD van al hilo de la unidad, en orden: la interfaz no espera
// a la unidad. Un fallo de la expulsión se descarta; el estado leído vuelve
// por el buzón que vacía cada pasada.
void comando_cd(ContextoBucleUi& ctx, std::uint8_t operacion) {
    TrabajadorLectorCd::Trabajo trabajo;
    // Operation 0 ejects, operation 1 reads the drive status, and any other value is ignored.
    if (operacion == 0) {
        trabajo = [detectar = ctx.servicios.detectar_unidades_cd, expulsar = ctx.servicios.expulsar_bandeja_cd] {
            std::vector<char> unidades;
            if (detectar) unidades = detectar();
            // The first detected drive letter is used; with no detector or no drives the letter
            // falls back to 'D'.
            const char letra = unidades.empty() ? 'D' : unidades.front();
            if (expulsar) expulsar(letra);
            // The eject job returns an empty optional, so nothing is posted to the page for it.
            return std::optional<std::string>();
        };
    } else if (operacion == 1) {
        if (!ctx.servicios.estado_lector_cd_json) return;
        trabajo = ctx.servicios.estado_lector_cd_json;
    } else {
        return;
    }
    // The worker is created on the first CD order. Until then entregar_estado_cd returns 0.
    if (!ctx.lector_cd) ctx.lector_cd = std::make_unique<TrabajadorLectorCd>();
    ctx.lector_cd->pedir(std::move(trabajo));
}

void cue_pfl(ContextoBucleUi& ctx, ComandoCola::ComandoCuePfl& c) {
    std::optional<std::filesystem::path> ruta;
    if (c.ruta) ruta = std::filesystem::path(*c.ruta);
    // A non-empty given path wins. With no path or an empty one and pista_id > 0, the library is
    // tried by id only. If that fails too, the engine receives the empty path, or none.
    if ((!c.ruta || c.ruta->empty()) && c.pista_id > 0 && ctx.biblioteca) {
        if (auto p = ctx.biblioteca->intentar_resolver(c.pista_id, 0, true)) ruta = std::filesystem::path(p->ruta);
    }
    enviar(ctx, ComandoMotor::CuePfl{c.seek_s, std::move(ruta), mensajes::TextoCompartido(c.accion), c.pista_id});
}

void emitir_lounge(ContextoBucleUi& ctx, std::string_view codigo, std::string descripcion) {
    // Without an event emitter, lounge events are dropped.
    if (!ctx.nervio.emisor_eventos) return;
    remoto::emitir_evento(*ctx.nervio.emisor_eventos, mensajes::CanalEvento::LoungeDj, mensajes::NivelEvento::Info,
                          codigo, std::move(descripcion));
}

}  // namespace

// A serial worker that holds at most ACORDES_EN_ESPERA_MAXIMOS waiting chords, so rendering never
// competes with itself.
std::shared_ptr<comun::TrabajadorSerie> crear_trabajador_rasgueos() {
    return std::make_shared<comun::TrabajadorSerie>("ridazer-rasgueo-acordes", "Acordes", ACORDES_EN_ESPERA_MAXIMOS);
}

std::optional<PistaResuelta> resolver_pista_biblioteca(ContextoBucleUi& ctx, std::optional<std::int64_t> id,
                                                       std::uint64_t indice) {
    if (!ctx.biblioteca) return std::nullopt;
    // solo_id false: the id is tried first, then the index if the id is absent or not found.
    return ctx.biblioteca->intentar_resolver(id, indice, false);
}

std::size_t entregar_estado_cd(ContextoBucleUi& ctx) {
    if (!ctx.lector_cd) return 0;
    std::size_t n = 0;
    // Drains every status result available in this pass; the return value counts them.
    while (auto json = ctx.lector_cd->recoger()) {
        pagina(ctx, fmt::format("window.recibirEstadoLectorCd && window.recibirEstadoLectorCd({});",
                                comun::json_para_guion(*json)));
        ++n;
    }
    return n;
}

// Returns 0 both when there is no library and when the library has no rate for the path.
std::uint32_t frecuencia_de_ruta(ContextoBucleUi& ctx, const std::string& ruta) {
    if (ctx.biblioteca) {
        if (auto f = ctx.biblioteca->intentar_frecuencia_de_ruta(ruta); f && *f != 0) return *f;
    }
    return 0;
}

std::size_t aplicar_frecuencias_sondeadas(ContextoBucleUi& ctx) {
    std::size_t llegadas = 0;
    // Con una conmutación en curso esperan a la pasada en que acabe.
    while (!ctx.carga_tras_reloj) {
        auto f = ctx.frecuencias_sondeadas->intentar_recibir();
        if (!f) break;
        ++llegadas;
        // La de una carga anterior llega tarde: la pista ya es otra.
        if (f->carga == ctx.cargas_deck_a) pedir_frecuencia(ctx, f->frecuencia);
    }
    return llegadas;
}

bool recoger_conmutacion_reloj(ContextoBucleUi& ctx) {
    // Returns true when no switch is pending or the pending one has finished; false means
    // vaciar_cola must run nothing this pass.
    if (!ctx.carga_tras_reloj) return true;
    // With no clock worker the switch counts as failed, so the held load is still released.
    const std::optional<bool> hecho = ctx.reloj_dac ? ctx.reloj_dac->recoger() : std::optional<bool>(false);
    if (!hecho) return false;
    ContextoBucleUi::CargaTrasReloj c = std::move(*ctx.carga_tras_reloj);
    ctx.carga_tras_reloj.reset();
    // After a failed switch the analyzer and engine are not told, but the load is still sent at
    // the old rate.
    if (*hecho) frecuencia_conmutada(ctx, c.hz);
    if (c.carga) enviar(ctx, std::move(*c.carga));
    return true;
}

void ejecutar_comando(ContextoBucleUi& ctx, ComandoCola comando) {
    // Every command that arrives during a switch, including further loads, is kept in arrival
    // order.
    if (ctx.carga_tras_reloj) {
        ctx.ordenes_retenidas.push_back(std::move(comando));
        return;
    }
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ComandoCola::EqBanda>) {
                // Any nonzero channel selects the second channel flag.
                enviar(ctx, ComandoMotor::BandaEq{c.banda, c.ganancia, c.canal != 0});
            } else if constexpr (std::is_same_v<T, ComandoCola::Karaoke>) {
                enviar(ctx, ComandoMotor::ConmutarKaraoke{});
            } else if constexpr (std::is_same_v<T, ComandoCola::Transporte>) {
                // Unknown transport words are ignored.
                if (c.accion == "play") enviar(ctx, ComandoMotor::Reproducir{});
                else if (c.accion == "pause") enviar(ctx, ComandoMotor::Pausar{});
                else if (c.accion == "stop") enviar(ctx, ComandoMotor::Detener{});
                else if (c.accion == "next") enviar(ctx, ComandoMotor::Siguiente{});
                else if (c.accion == "prev") enviar(ctx, ComandoMotor::Anterior{});
            } else if constexpr (std::is_same_v<T, ComandoCola::Posicion>) {
                enviar(ctx, ComandoMotor::Posicionar{c.segundos});
            } else if constexpr (std::is_same_v<T, ComandoCola::AjustarFxVocal>) {
                enviar(ctx, ComandoMotor::FxVocal{c.reverb, c.delay_ms, c.feedback});
            } else if constexpr (std::is_same_v<T, ComandoCola::Pista>) {
                cargar_deck_a(ctx, c);
            } else if constexpr (std::is_same_v<T, ComandoCola::Salida>) {
                enviar(ctx, ComandoMotor::SalidaMovil{c.movil});
            } else if constexpr (std::is_same_v<T, ComandoCola::CambiarCarpeta>) {
                std::error_code ec;
                // The error_code overload keeps a permission error from throwing. A missing
                // folder, a filesystem error, or no rescan service drops the order.
                const bool existe = std::filesystem::exists(std::filesystem::path(c.ruta.str()), ec);
                if (!existe || ec || !ctx.servicios.hilo_reescaneo) return;
                lanzar_trabajador("ridazer-escaner-carpeta",
                                  [cuerpo = ctx.servicios.hilo_reescaneo, ruta = c.ruta.str()] { cuerpo(ruta, ruta); });
            } else if constexpr (std::is_same_v<T, ComandoCola::GuardarDigicomTags>) {
                if (!ctx.servicios.hilo_correccion_digicom) return;
                // The tag strings are copied out of the shared text before the thread starts.
                lanzar_trabajador("ridazer-digicom-tags",
                                  [cuerpo = ctx.servicios.hilo_correccion_digicom, indice = c.indice, id = c.id,
                                   t = c.titulo.str(), a = c.artista.str(), al = c.album.str()] {
                                      cuerpo(indice, id, t, a, al);
                                  });
            } else if constexpr (std::is_same_v<T, ComandoCola::ProcesarDigicomAudio>) {
                // The operation is always sent. The page is told whether the engine will act on
                // it.
                enviar(ctx, ComandoMotor::ProcesarDigicom{c.operacion.str()});
                // Sin pista en el deck A (duración 0) el motor no hará nada: la
                // página lo dice en vez de dar la operación por hecha. El nombre
                // viene de fuera: entra en el guion como literal JSON.
                const bool sin_pista =
                    ctx.estado_motor && !(ctx.estado_motor->duracion.load(std::memory_order_relaxed) > 0.0f);
                // Without a deck A track, ", false" is appended as a second argument to the page
                // callback. With a track, only the operation literal is passed.
                pagina(ctx, fmt::format("if (window.notificarResultadoDigicom) window.notificarResultadoDigicom({}{});",
                                        comun::literal_texto_pagina(c.operacion.vista()), sin_pista ? ", false" : ""));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarModoExclusivo>) {
                if (ctx.salida) {
                    auto& celdas = ctx.salida->celdas;
                    celdas.modo_exclusivo = c.activo;
                    // bit_perfect holds only when exclusive mode is on and the current rate equals
                    // the requested one. Example: exclusive mode at 44100 current with 48000
                    // requested stores false. The cell is left untouched if any of the three cells
                    // is missing.
                    if (celdas.bit_perfect && celdas.tasa_actual && celdas.tasa_pedida)
                        celdas.bit_perfect->store(c.activo && celdas.tasa_actual->load() == celdas.tasa_pedida->load());
                }
                enviar(ctx, ComandoMotor::ModoExclusivo{c.activo});
                salida(fmt::format("⚡ [Modo Salida] Conmutado a: {}",
                                   c.activo ? "WASAPI Exclusive Event-Driven (Bypass Mezclador Windows)"
                                            : "WASAPI Shared (Convivencia Multitarea)"));
            } else if constexpr (std::is_same_v<T, ComandoCola::AjustarVolumen>) {
                enviar(ctx, ComandoMotor::Volumen{c.volumen});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarFiltroSubsonico>) {
                enviar(ctx, ComandoMotor::FiltroSubsonico{c.activo});
                salida(fmt::format("🛡️ [Filtro Subsónico 18 Hz] Estado: {}",
                                   c.activo ? "ACTIVADO (Protección IIR Butterworth 2º orden)" : "BYPASS"));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarDither>) {
                enviar(ctx, ComandoMotor::Dither{c.activo});
                salida(fmt::format("✨ [Dither TPDF + Noise Shaping] Estado: {}",
                                   c.activo ? "ACTIVADO (Linealización cuántica)" : "BYPASS"));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarConvolucionIr>) {
                enviar(ctx, ComandoMotor::ConvolucionIr{c.activo, c.perfil});
                salida(fmt::format("🏛️ [Convolución FIR Acústica] Perfil: {} | Estado: {}", c.perfil,
                                   activado_o_bypass(c.activo)));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarResampling>) {
                enviar(ctx, ComandoMotor::ModoResampling{c.modo});
                salida(fmt::format("📈 [Resampler Sinc Polifásico] Modo: {}", c.modo));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarMiniatura>) {
                if (ctx.ventana) ctx.ventana->modo_miniatura(c.activo);
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarAmbienteLounge>) {
                // The chosen ambience is stored only when a máquina Beta exists, but it is always
                // logged.
                const AmbienteElegido a = elegir_ambiente(c.modo);
                if (ctx.maquina_beta) {
                    ctx.maquina_beta->modo_ambiente = a.modo;
                    ctx.maquina_beta->ambiente.objetivo_lufs = a.objetivo_lufs;
                }
                salida(fmt::format("🍸 [Vértebra Lounge] Ambiente conmutado a {} (Meta: {:.1f} LUFS)",
                                   nombre_ambiente(a.modo), a.objetivo_lufs));
            } else if constexpr (std::is_same_v<T, ComandoCola::RegularCrossfaderLounge>) {
                // The Beta state keeps the clamped position, while the engine gets the raw value.
                // Example: 1.3 becomes 1.0 in Beta and stays 1.3 in the engine.
                if (ctx.maquina_beta) ctx.maquina_beta->crossfader.posicion = std::clamp(c.posicion, 0.0f, 1.0f);
                enviar(ctx, ComandoMotor::Crossfader{c.posicion});
                emitir_lounge(ctx, "CROSSFADER_MOVIDO",
                              fmt::format("Crossfader ajustado a {:.0f}%", c.posicion * 100.0f));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarLowSwapLounge>) {
                if (ctx.maquina_beta) ctx.maquina_beta->crossfader.low_swap = c.activo;
                salida(fmt::format("🛡️ [Vértebra Lounge] Filtro Low-Swap acústico: {}", activado_o_bypass(c.activo)));
                enviar(ctx, ComandoMotor::FiltroLowSwap{c.activo});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarAutomixLounge>) {
                if (ctx.maquina_beta && ctx.maquina_beta->automix) ctx.maquina_beta->automix->store(c.activo);
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarCueLounge>) {
                // Deck 0 selects cue_a; any other value selects cue_b.
                if (ctx.maquina_beta) (c.deck == 0 ? ctx.maquina_beta->cue.cue_a : ctx.maquina_beta->cue.cue_b) = c.activo;
                salida(fmt::format("🎧 [Vértebra Lounge] Auriculares CUE Deck {}: {}", letra_deck(c.deck),
                                   c.activo ? "ACTIVO" : "MUTED"));
            } else if constexpr (std::is_same_v<T, ComandoCola::RegularCueMixLounge>) {
                if (ctx.maquina_beta) ctx.maquina_beta->cue.mezcla = std::clamp(c.mix, 0.0f, 1.0f);
            } else if constexpr (std::is_same_v<T, ComandoCola::RegularVolumenCueLounge>) {
                // The cue volume may go up to 1.5, above unity.
                if (ctx.maquina_beta) ctx.maquina_beta->cue.volumen = std::clamp(c.volumen, 0.0f, 1.5f);
            } else if constexpr (std::is_same_v<T, ComandoCola::AjustarIsoladorLounge>) {
                if (ctx.maquina_beta) {
                    CelulaAislador& a = ctx.maquina_beta->aislador(c.deck);
                    a.graves = c.graves;
                    a.medios = c.medios;
                    a.agudos = c.agudos;
                }
                enviar(ctx, ComandoMotor::IsoladorDeck{c.graves, c.medios, c.agudos, c.deck});
            } else if constexpr (std::is_same_v<T, ComandoCola::RegularFaderCanalLounge>) {
                enviar(ctx, ComandoMotor::FaderCanal{c.nivel, c.deck});
            } else if constexpr (std::is_same_v<T, ComandoCola::RegularPitchDeck>) {
                // Pitch percent becomes a speed ratio clamped to 0.8–1.25. Example: +5 gives 1.05,
                // +40 gives 1.4 clamped to 1.25, and −30 gives 0.7 raised to 0.8. The engine
                // receives the raw percent.
                if (ctx.maquina_beta)
                    ctx.maquina_beta->deck(c.deck).estiramiento.razon_velocidad =
                        std::clamp(1.0f + c.pitch / 100.0f, 0.8f, 1.25f);
                enviar(ctx, ComandoMotor::PitchDeck{c.pitch, c.deck});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarKeylockDeck>) {
                if (ctx.maquina_beta) ctx.maquina_beta->conmutar_keylock(c.deck, c.activo);
                salida(fmt::format("🔒 [Vértebra Lounge] Deck {} Keylock / Master Tempo: {}", letra_deck(c.deck),
                                   activado_o_bypass(c.activo)));
                enviar(ctx, ComandoMotor::KeylockDeck{c.activo, c.deck});
            } else if constexpr (std::is_same_v<T, ComandoCola::AjustarFilterFxLounge>) {
                enviar(ctx, ComandoMotor::FiltroFxDeck{c.corte, c.deck});
            } else if constexpr (std::is_same_v<T, ComandoCola::EjecutarLoopDeck>) {
                enviar(ctx, ComandoMotor::LoopDeck{c.accion, c.deck});
            } else if constexpr (std::is_same_v<T, ComandoCola::TransporteCueDeck>) {
                enviar(ctx, ComandoMotor::CueDeck{c.deck});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarModoDobleBandeja>) {
                enviar(ctx, ComandoMotor::DobleBandeja{c.activo});
                emitir_lounge(ctx, "MODO_DOBLE_BANDEJA", c.activo ? "Doble bandeja activada" : "Modo purista activado");
            } else if constexpr (std::is_same_v<T, ComandoCola::CargarPistaDeckB>) {
                cargar_deck_b(ctx, c);
            } else if constexpr (std::is_same_v<T, ComandoCola::ControlDeckB>) {
                enviar(ctx, ComandoMotor::TransporteDeckB{c.segundos, c.accion});
            } else if constexpr (std::is_same_v<T, ComandoCola::EmitirLocucion>) {
                salida("🎙️ [Megafonía Audio] Emitiendo locución vocal con Auto-Ducking (-20 dB) en sala");
                // Hecha a otra frecuencia (la salida cambió de reloj mientras tanto): se lleva a la actual.
                const std::uint32_t actual = frecuencia_salida(ctx);
                // A frequency_hz of 0 means unknown and the samples are left as they are. Example:
                // a voice made at 44100 while the output now runs at 48000 is resampled linearly
                // to 48000.
                if (c.frecuencia_hz != 0 && c.frecuencia_hz != actual && !c.muestras.empty())
                    c.muestras = locucion::remuestrear_lineal(c.muestras, c.frecuencia_hz, actual);
                enviar(ctx, ComandoMotor::ReproducirLocucion{std::move(c.muestras)});
            } else if constexpr (std::is_same_v<T, ComandoCola::CortarLocucion>) {
                enviar(ctx, ComandoMotor::DetenerLocucion{});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarDuckingManual>) {
                enviar(ctx, ComandoMotor::DuckingManual{c.activo});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarTopologiaSala>) {
                // The shared cell is written before the engine message, so the UI's readers see
                // the new mode first.
                ctx.celdas.topologia_sala->store(c.modo, std::memory_order_relaxed);
                enviar(ctx, ComandoMotor::TopologiaSala{c.vol_zona_b, c.modo});
            } else if constexpr (std::is_same_v<T, ComandoCola::BibliotecaActualizada>) {
                pagina(ctx, fmt::format("if (window.recibirBibliotecaActualizada) window.recibirBibliotecaActualizada({});",
                                        comun::json_para_guion(c.json.vista())));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarAfinador>) {
                conmutar_afinador(ctx, c.activo);
            } else if constexpr (std::is_same_v<T, ComandoCola::CalibrarA4>) {
                // The stored reference is clamped to A4_MINIMO_HZ..A4_MAXIMO_HZ, but the log
                // prints the requested value.
                if (ctx.afinador)
                    ctx.afinador->a4_referencia_hz = std::clamp(c.a4_hz, musica::A4_MINIMO_HZ, musica::A4_MAXIMO_HZ);
                salida(fmt::format("🎛️ [Afinador de Vanguardia] Referencia calibrada a A4 = {:.1f} Hz", c.a4_hz));
            } else if constexpr (std::is_same_v<T, ComandoCola::CambiarTemperamento>) {
                const musica::Temperamento t = musica::temperamento_de_id(c.temperamento_id);
                if (ctx.afinador) ctx.afinador->temperamento = t;
                salida(fmt::format("🎛️ [Afinador de Vanguardia] Temperamento conmutado a: {}",
                                   musica::nombre_variante_temperamento(t)));
            } else if constexpr (std::is_same_v<T, ComandoCola::ConfigurarRecintoAcustico>) {
                enviar(ctx, ComandoMotor::RecintoFdn{c.rt60, c.mix, c.damping, c.tipo});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConfigurarCircadianoMarkov>) {
                salida(fmt::format("🧠 [Córtex IA Circadiano] Configuración: activo={}, cuadrante={}, H_obj={:.2f} bits",
                                   c.activo, c.cuadrante_id, c.entropia_objetivo));
            } else if constexpr (std::is_same_v<T, ComandoCola::SonarAcordeKarplus>) {
                sonar_acorde(ctx, c);
            } else if constexpr (std::is_same_v<T, ComandoCola::ConmutarCrossfeed>) {
                enviar(ctx, ComandoMotor::ModoEspacial{c.modo});
            } else if constexpr (std::is_same_v<T, ComandoCola::ConfigurarBacch>) {
                enviar(ctx, ComandoMotor::ParametrosEspaciales{c.angulo, c.distancia, c.gamma});
            } else if constexpr (std::is_same_v<T, ComandoCola::ComandoCd>) {
                comando_cd(ctx, c.operacion);
            } else if constexpr (std::is_same_v<T, ComandoCola::ComandoCuePfl>) {
                cue_pfl(ctx, c);
            } else if constexpr (std::is_same_v<T, ComandoCola::ConfigurarRuteoCue>) {
                enviar(ctx, ComandoMotor::ConfigurarCue{c.vol, c.mix, c.modo});
            } else {
                // Adding a ComandoCola variant without a branch here fails to compile.
                static_assert(!sizeof(T), "variante de ComandoCola sin ejecutar");
            }
        },
        comando.valor);
}

std::size_t vaciar_cola(ContextoBucleUi& ctx) {
    std::size_t hechas = 0;
    // While a switch is pending the whole pass is skipped, and neither retained nor queued
    // commands run.
    if (!recoger_conmutacion_reloj(ctx)) return hechas;
    // Las retenidas durante la conmutación van antes que lo que siga en la cola.
    while (!ctx.carga_tras_reloj && !ctx.ordenes_retenidas.empty()) {
        ComandoCola c = std::move(ctx.ordenes_retenidas.front());
        ctx.ordenes_retenidas.pop_front();
        ejecutar_comando(ctx, std::move(c));
        ++hechas;
    }
    if (!ctx.nervio.cola_comandos) return hechas;
    mensajes::ColaComandos& cola = *ctx.nervio.cola_comandos;
    // The cap is fixed at the start of the pass: pending count plus ORDENES_EXTRA_POR_PASADA.
    // Commands pushed during the pass by workers therefore cannot keep the loop running
    // indefinitely.
    const std::uint64_t tope = cola.pendientes() + ORDENES_EXTRA_POR_PASADA;
    std::uint64_t sacadas = 0;
    // Once a command starts a switch, the loop stops. Later commands stay in the queue rather than
    // being retained.
    while (sacadas < tope && !ctx.carga_tras_reloj) {
        auto c = cola.sacar();
        if (!c) break;
        ejecutar_comando(ctx, std::move(*c));
        ++sacadas;
        ++hechas;
    }
    return hechas;
}

void manejar_evento_ui_en(ContextoBucleUi& ctx, const EventoUi& evento, ControlBucle& control,
                          std::chrono::steady_clock::time_point ahora) {
    // Events for another window are ignored. Events with no window id, and all events when there
    // is no ventana, are handled.
    if (evento.ventana && ctx.ventana && *evento.ventana != ctx.ventana->id()) return;
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, EventoUi::Redimensionada>) {
                if (ctx.ventana) ctx.ventana->ajustar_vista(e.ancho, e.alto);
            } else if constexpr (std::is_same_v<T, EventoUi::CierrePedido>) {
                control.salir = true;
            } else if constexpr (std::is_same_v<T, EventoUi::AntesDeEsperar>) {
                // If less than PERIODO_EJECUTOR has passed since the last run, nothing runs and
                // only the wake-up time is set.
                if (ahora - ctx.ultima_ejecucion >= PERIODO_EJECUTOR) {
                    ctx.ultima_ejecucion = ahora;
                    // The order matters. A probe may start a switch; vaciar_cola then tries to
                    // collect it before running commands; CD status, the heartbeat and the
                    // governor's counters follow.
                    aplicar_frecuencias_sondeadas(ctx);
                    vaciar_cola(ctx);
                    entregar_estado_cd(ctx);
                    latido_bucle_ui(ctx);
                    ctx.gobernador.actualizar(ahora, ctx.celdas.contadores());
                }
                // The wake-up time is always one period after the last run, so the window loop
                // sleeps until the next run is due.
                control.despertar = ctx.ultima_ejecucion + PERIODO_EJECUTOR;
            }
        },
        evento.tipo);
}

void manejar_evento_ui(ContextoBucleUi& ctx, const EventoUi& evento, ControlBucle& control) {
    // Stamps the event with the current steady clock; manejar_evento_ui_en takes the time
    // explicitly.
    manejar_evento_ui_en(ctx, evento, control, std::chrono::steady_clock::now());
}

ContextoBucleUi crear_contexto_bucle_ui(remoto::NervioSistema nervio, std::shared_ptr<mensajes::CanalMotor> motor,
                                        std::shared_ptr<motor::EstadoMotorAudio> estado_motor) {
    ContextoBucleUi ctx;
    // Creating the governor resets the activity mark. That is why crear_bucle_con_archivo builds
    // the context before queuing the command-line file.
    ctx.gobernador = crear_gobernador_carga();
    ctx.celdas = crear_celdas_bucle_ui();
    // The first pass runs one period after creation; arranque stamps this again just before
    // entering the loop.
    ctx.ultima_ejecucion = std::chrono::steady_clock::now();
    // It may be null: arranque passes nullptr here and sets the engine state later, so readers
    // such as frecuencia_salida check it first.
    ctx.estado_motor = std::move(estado_motor);
    ctx.maquina_beta = crear_maquina_beta();
    ctx.afinador = std::make_unique<musica::EstadoAfinador>(musica::crear_afinador(MUESTRAS_BUFFER_AFINADOR));
    // A fresh cell starting false; arranque replaces it with the remote server's cell before the
    // loop starts.
    ctx.salida_movil = std::make_shared<std::atomic<bool>>(false);
    ctx.entrada_afinador = motor::crear_entrada_microfono();
    ctx.nervio = std::move(nervio);
    ctx.motor = std::move(motor);
    return ctx;
}

}  // namespace ridazer::nucleo
