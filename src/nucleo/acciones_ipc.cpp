/*
 * Turns each page message, already parsed as a JSON object, into an action. Typed readers pull its
 * parameters, and a wrong type counts as absent. Each handler in the constant table then does one
 * of three things: it pushes a command onto the executor's queue through `empujar`, which also
 * marks activity; it prepares the command on the actions worker first; or it calls a service in
 * `ContextoIpc` directly. `despachar_accion_ipc` finds the handler by exact name with a linear
 * scan. Any work that can block (the manager's lock, files, synthesis) goes through `en_turno`, so
 * it runs in request order on the worker, or inline when there is no worker.
 */
#include "nucleo/acciones_ipc.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "comun/consola.h"
#include "locucion/claves_agenda.h"
#include "comun/hilos.h"
#include "comun/texto_utf8.h"
#include "mensajes/actividad.h"
#include "musica/sintetizador_karplus_strong.h"

namespace ridazer::nucleo {

using nlohmann::json;
using mensajes::ComandoCola;
using mensajes::TextoCompartido;
using C = ComandoCola;

// ---------------------------------------------------------------- lectores

namespace {
// Returns a pointer into `m` that is only valid while `m` lives. nlohmann's `find` gives `end()`
// for any value that is not an object, so a non-object message reads as "every key absent".
const json* miembro(const json& m, std::string_view clave) {
    auto it = m.find(clave);
    return it == m.end() ? nullptr : &*it;
}
}  // namespace

// Accepts signed, unsigned and floating numbers alike. A `uint64` above 2^53 comes back as the
// nearest double, so it can lose its low digits.
std::optional<double> leer_numero(const json& m, std::string_view clave) {
    const json* v = miembro(m, clave);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// nlohmann stores non-negative integer literals as unsigned, so those pass here. Negative integers
// give nothing, and so do floats such as `3.0` or `1e2`, because they parse as floating-point
// values.
std::optional<std::uint64_t> leer_natural(const json& m, std::string_view clave) {
    const json* v = miembro(m, clave);
    if (v == nullptr) return std::nullopt;
    // Covers "-0" too: the branch below handles it as a signed integer, so the result is 0 rather
    // than nothing.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // "-0" también es un entero sin fracción ni exponente de valor 0.
    if (v->is_number_integer() && v->get<std::int64_t>() == 0) return 0;
    return std::nullopt;
}

// Unsigned values go through a range check instead of a cast. For example, 9223372036854775808
// (INT64_MAX + 1) gives nothing instead of wrapping to a negative number.
std::optional<std::int64_t> leer_entero(const json& m, std::string_view clave) {
    const json* v = miembro(m, clave);
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        // INT64_MAX itself still passes, and anything above it is rejected.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> leer_bandera(const json& m, std::string_view clave) {
    const json* v = miembro(m, clave);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// The pointer aims into the message's own string and is never copied. Any caller that keeps the
// text beyond the handler must copy it, as `texto` and the lambdas below do.
const std::string* leer_texto(const json& m, std::string_view clave) {
    const json* v = miembro(m, clave);
    if (v == nullptr || !v->is_string()) return nullptr;
    return v->get_ptr<const std::string*>();
}

// NaN stays NaN. Finite values within ±FLT_MAX are cast, which rounds to the nearest float, and
// larger values use the cutoff below. For example, 3.5e38 is above FLT_MAX + 2^103 (about
// 3.40282357e38), so it becomes infinity; ±infinity inputs also map to ±infinity.
float a_float(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    const double max = static_cast<double>(FLT_MAX);
    // A double at or below FLT_MAX always has a representable nearest float, so a plain cast is
    // enough.
    if (std::fabs(v) <= max) return static_cast<float>(v);
    // Más allá de FLT_MAX: se redondea a FLT_MAX hasta media unidad de su
    // último dígito (2^103); desde ahí, infinito (el empate va al par).
    const double limite = max + std::ldexp(1.0, 103);
    const float r = std::fabs(v) < limite ? FLT_MAX : std::numeric_limits<float>::infinity();
    // The sign is applied after the magnitude test, so negative inputs mirror positive ones
    // exactly.
    return v < 0 ? -r : r;
}

// ---------------------------------------------------------------- piezas puras

bool es_direccion_web(std::string_view t) {
    std::string_view resto;
    if (t.substr(0, 7) == "http://")
        resto = t.substr(7);
    else if (t.substr(0, 8) == "https://")
        resto = t.substr(8);
    else
        return false;
    // Hace falta un anfitrión; espacios y controles no caben en una dirección.
    if (resto.empty() || resto.front() == '/') return false;
    // The scan covers the whole text, scheme included. Bytes 0x80 and above pass, so UTF-8 hosts
    // and paths are accepted, while space, C0 controls and DEL reject the address.
    return std::none_of(t.begin(), t.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u <= 0x20 || u == 0x7F;
    });
}

// A web address comes back untouched, with no filesystem access. Every other text must name an
// existing directory, and a regular file gives nothing. The `error_code` overloads keep filesystem
// errors from throwing.
std::optional<std::string> destino_abrible(std::string_view texto) {
    if (es_direccion_web(texto)) return std::string(texto);
    if (texto.empty()) return std::nullopt;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path ruta(texto);
    // A missing path or an unreadable one just yields false through `ec`. A relative path is
    // resolved against the process's current directory.
    if (!fs::is_directory(ruta, ec)) return std::nullopt;
    // Absoluta y canónica: nunca empieza por '-' ni arrastra "..".
    fs::path canonica = fs::canonical(ruta, ec);
    if (ec) return std::nullopt;
    return canonica.string();
}

// A missing or non-text id falls back to the "aviso_cocina" row.
locucion::AnuncioRapido aviso_rapido(const std::string* id) {
    return locucion::anuncio_rapido(id == nullptr ? std::string_view("aviso_cocina") : std::string_view(*id));
}

// Only a boolean false for "chime" silences the alert. For example, {"chime":0} still gives
// "chime_tubular", because 0 is not a boolean. Text in "alerta" wins even when it is empty.
std::string alerta_de_anuncio(const json& m) {
    if (const std::string* alerta = leer_texto(m, "alerta")) return *alerta;
    if (leer_bandera(m, "chime") == std::optional<bool>(false)) return "ninguno";
    return "chime_tubular";
}

// ---------------------------------------------------------------- acciones

namespace {

// Las acciones que pueden esperar (el cerrojo del gestor, un archivo) van al
// trabajador de las acciones; sin él, se hacen aquí.
void en_turno(ContextoIpc& ctx, std::function<void()> accion) {
    // Once the worker is present, an action is never run inline. If `pedir` refuses, because the
    // worker is closed, the action is dropped and only a warning remains.
    if (ctx.acciones) {
        if (!ctx.acciones->pedir(std::move(accion)))
            comun::aviso("⚠️", "IPC", "Una acción de la página se perdió: su trabajador está cerrado.");
        return;
    }
    // With no worker, the action runs synchronously on the calling thread, before the handler
    // returns.
    accion();
}

// Every executor order passes through here, so activity is marked before the command reaches the
// queue.
void empujar(ContextoIpc& ctx, ComandoCola comando) {
    mensajes::marcar_actividad();
    mensajes::empujar_comando(*ctx.cola_comandos, std::move(comando));
}

// The default covers both an absent key and a wrong type. For example, "volumen":"0.5" is a
// string, so `ajustar_volumen` gets 1.0.
double num(const json& m, std::string_view k, double por_omision) {
    return leer_numero(m, k).value_or(por_omision);
}
float num32(const json& m, std::string_view k, double por_omision) {
    return a_float(num(m, k, por_omision));
}
std::uint64_t nat(const json& m, std::string_view k, std::uint64_t por_omision) {
    return leer_natural(m, k).value_or(por_omision);
}
// Un campo de 8 bits guarda los 8 bits bajos del natural.
std::uint8_t nat8(const json& m, std::string_view k, std::uint8_t por_omision) {
    const auto v = leer_natural(m, k);
    // Out-of-range naturals wrap instead of being rejected. For example, 300 & 0xFF = 44, and 256
    // becomes 0.
    return v ? static_cast<std::uint8_t>(*v & 0xFFu) : por_omision;
}
bool bandera(const json& m, std::string_view k, bool por_omision) {
    return leer_bandera(m, k).value_or(por_omision);
}
// Copies the message's string, so the command owns its text after the handler returns.
TextoCompartido texto(const json& m, std::string_view k, std::string_view por_omision = {}) {
    const std::string* t = leer_texto(m, k);
    return TextoCompartido(t ? std::string(*t) : std::string(por_omision));
}
std::optional<TextoCompartido> texto_opcional(const json& m, std::string_view k) {
    const std::string* t = leer_texto(m, k);
    if (t == nullptr) return std::nullopt;
    return TextoCompartido(*t);
}

// Gives every handler the same signature so that all of them fit `ManejadorAccionIpc` in the
// table. Most handlers ignore at least one of the three parameters.
#define ACCION(nombre) \
    void nombre([[maybe_unused]] std::string_view accion, [[maybe_unused]] const json& m, \
                [[maybe_unused]] ContextoIpc& ctx)

// --- órdenes para el ejecutor

ACCION(transporte) { empujar(ctx, C::Transporte{accion}); }

ACCION(posicion) {
    // "tiempo" sólo se consulta cuando "segundos" falta del todo.
    const double s = m.contains("segundos") ? num(m, "segundos", 0.0) : num(m, "tiempo", 0.0);
    empujar(ctx, C::Posicion{s});
}

ACCION(pista) {
    // An absent or non-integer "id" travels as an empty optional. "indice" defaults to 0 and
    // "ruta" is optional, so the executor decides which of them identifies the track.
    empujar(ctx, C::Pista{leer_entero(m, "id"), nat(m, "indice", 0), texto_opcional(m, "ruta")});
}

ACCION(cargar_deck_b) {
    empujar(ctx, C::CargarPistaDeckB{leer_entero(m, "id"), nat(m, "indice", 0),
                                     texto_opcional(m, "ruta")});
}

ACCION(karaoke) { empujar(ctx, C::Karaoke{}); }
ACCION(salida_pc) { empujar(ctx, C::Salida{false}); }
ACCION(salida_movil) { empujar(ctx, C::Salida{true}); }
ACCION(ajustar_volumen) { empujar(ctx, C::AjustarVolumen{num32(m, "volumen", 1.0)}); }

ACCION(eq_banda) {
    empujar(ctx, C::EqBanda{nat(m, "banda", 0), num32(m, "ganancia", 0.0), 1});
}

ACCION(fx_vocal) {
    empujar(ctx, C::AjustarFxVocal{num32(m, "reverb", 0.0), num32(m, "delay_ms", 0.0),
                                   num32(m, "feedback", 0.0)});
}

// Most toggles default to active when "activo" is missing. `conmutar_ducking_manual` and
// `conmutar_miniatura` default to inactive instead.
ACCION(conmutar_dither) { empujar(ctx, C::ConmutarDither{bandera(m, "activo", true)}); }
ACCION(conmutar_filtro_subsonico) {
    empujar(ctx, C::ConmutarFiltroSubsonico{bandera(m, "activo", true)});
}
ACCION(conmutar_modo_exclusivo) {
    empujar(ctx, C::ConmutarModoExclusivo{bandera(m, "activo", true)});
}
ACCION(conmutar_convolucion_ir) {
    empujar(ctx, C::ConmutarConvolucionIr{nat8(m, "perfil", 0), bandera(m, "activo", true)});
}
ACCION(conmutar_resampling) { empujar(ctx, C::ConmutarResampling{nat8(m, "modo", 0)}); }
ACCION(conmutar_crossfeed) { empujar(ctx, C::ConmutarCrossfeed{nat8(m, "modo", 0)}); }

ACCION(configurar_bacch) {
    empujar(ctx, C::ConfigurarBacch{num32(m, "angulo", 30.0), num32(m, "distancia", 1.5),
                                    num32(m, "gamma", 6.0)});
}

ACCION(configurar_recinto_acustico) {
    const std::uint8_t tipo = nat8(m, "tipo", 0);
    empujar(ctx, C::ConfigurarRecintoAcustico{num32(m, "rt60", 0.85), num32(m, "mix", 0.15),
                                              num32(m, "damping", 0.28), tipo});
}

ACCION(conmutar_topologia_sala) {
    const std::uint8_t modo = nat8(m, "modo", 0);
    empujar(ctx, C::ConmutarTopologiaSala{num32(m, "vol_zona_b", 1.0), modo});
}

ACCION(conmutar_ducking_manual) {
    empujar(ctx, C::ConmutarDuckingManual{bandera(m, "activo", false)});
}
ACCION(conmutar_miniatura) { empujar(ctx, C::ConmutarMiniatura{bandera(m, "activo", false)}); }
ACCION(conmutar_modo_doble_bandeja) {
    empujar(ctx, C::ConmutarModoDobleBandeja{bandera(m, "activo", true)});
}
// The mode defaults to 1 here, while the other 8-bit mode fields default to 0.
ACCION(conmutar_ambiente_lounge) { empujar(ctx, C::ConmutarAmbienteLounge{nat8(m, "modo", 1)}); }
ACCION(regular_crossfader_lounge) {
    empujar(ctx, C::RegularCrossfaderLounge{num32(m, "posicion", 0.0)});
}
ACCION(conmutar_low_swap_lounge) {
    empujar(ctx, C::ConmutarLowSwapLounge{bandera(m, "activo", true)});
}
ACCION(conmutar_automix_lounge) {
    empujar(ctx, C::ConmutarAutomixLounge{bandera(m, "activo", true)});
}
ACCION(conmutar_cue_lounge) {
    // "deck" defaults to 1 here, while the other deck-based actions default to 0.
    empujar(ctx, C::ConmutarCueLounge{nat8(m, "deck", 1), bandera(m, "activo", true)});
}
ACCION(regular_cue_mix_lounge) { empujar(ctx, C::RegularCueMixLounge{num32(m, "mix", 0.0)}); }
ACCION(regular_volumen_cue_lounge) {
    empujar(ctx, C::RegularVolumenCueLounge{num32(m, "volumen", 0.85)});
}

ACCION(ajustar_isolador_lounge) {
    const std::uint8_t deck = nat8(m, "deck", 0);
    empujar(ctx, C::AjustarIsoladorLounge{num32(m, "graves", 0.0), num32(m, "medios", 0.0),
                                          num32(m, "agudos", 0.0), deck});
}
ACCION(regular_fader_canal_lounge) {
    const std::uint8_t deck = nat8(m, "deck", 0);
    empujar(ctx, C::RegularFaderCanalLounge{num32(m, "nivel", 1.0), deck});
}
ACCION(regular_pitch_deck) {
    const std::uint8_t deck = nat8(m, "deck", 0);
    empujar(ctx, C::RegularPitchDeck{num32(m, "pitch", 0.0), deck});
}
ACCION(conmutar_keylock_deck) {
    empujar(ctx, C::ConmutarKeylockDeck{nat8(m, "deck", 0), bandera(m, "activo", true)});
}
ACCION(ajustar_filter_fx_lounge) {
    const std::uint8_t deck = nat8(m, "deck", 0);
    empujar(ctx, C::AjustarFilterFxLounge{num32(m, "corte", 0.0), deck});
}

ACCION(ejecutar_loop_deck) {
    const std::uint8_t deck = nat8(m, "deck", 0);
    // A missing or non-text "accion_loop" becomes "in"; any other text is passed on unchecked.
    empujar(ctx, C::EjecutarLoopDeck{texto(m, "accion_loop", "in"), deck});
}

ACCION(transporte_cue_deck) { empujar(ctx, C::TransporteCueDeck{nat8(m, "deck", 0)}); }

ACCION(transporte_deck_b) {
    // Only the exact words pause, stop and seek are told apart; any other text, such as "resume",
    // sends "play". The chosen literal is static, so the command can keep a view of it after the
    // message is gone.
    const std::string* sub = leer_texto(m, "accion_transporte");
    if (sub == nullptr) return;  // obligatorio
    std::string_view estatico = "play";
    if (*sub == "pause")
        estatico = "pause";
    else if (*sub == "stop")
        estatico = "stop";
    else if (*sub == "seek")
        estatico = "seek";
    // The "seek" position travels as an optional and is read whatever the sub-action is.
    empujar(ctx, C::ControlDeckB{estatico, leer_numero(m, "seek")});
}

ACCION(comando_cue_pfl) {
    // Unlike `transporte_deck_b`, a missing sub-action is allowed here and means "play".
    const std::string* sub = leer_texto(m, "accion_cue");
    std::string_view estatico = "play";
    if (sub != nullptr && *sub == "stop")
        estatico = "stop";
    else if (sub != nullptr && *sub == "seek")
        estatico = "seek";
    // A missing or out-of-range "pista_id" becomes -1 in the command.
    const std::int64_t pista_id = leer_entero(m, "pista_id").value_or(-1);
    std::optional<std::string> ruta;
    if (const std::string* r = leer_texto(m, "ruta")) ruta = *r;
    empujar(ctx, C::ComandoCuePfl{leer_numero(m, "seek_s"), std::move(ruta), estatico, pista_id});
}

ACCION(configurar_ruteo_cue) {
    const std::uint8_t modo = nat8(m, "modo", 0);
    empujar(ctx, C::ConfigurarRuteoCue{num32(m, "vol", 1.0), num32(m, "mix", 0.5), modo});
}

ACCION(cambiar_carpeta) {
    // The path is neither trimmed nor checked for emptiness here, unlike the actions that use
    // `ruta_recortada`.
    const std::string* ruta = leer_texto(m, "ruta");
    if (ruta == nullptr) return;  // obligatorio
    empujar(ctx, C::CambiarCarpeta{TextoCompartido(*ruta)});
}

ACCION(guardar_digicom_tags) {
    // Missing or non-text tag fields become empty strings.
    empujar(ctx, C::GuardarDigicomTags{nat(m, "indice", 0), texto(m, "titulo"), texto(m, "artista"),
                                       texto(m, "album"), leer_entero(m, "id")});
}

ACCION(procesar_digicom_audio) {
    empujar(ctx, C::ProcesarDigicomAudio{texto(m, "operacion", "normalizar")});
}

ACCION(comando_cd) { empujar(ctx, C::ComandoCd{nat8(m, "accion_cd", 0)}); }
ACCION(conmutar_afinador) { empujar(ctx, C::ConmutarAfinador{bandera(m, "activo", true)}); }
ACCION(calibrar_a4) { empujar(ctx, C::CalibrarA4{num(m, "a4_hz", 440.0)}); }
ACCION(cambiar_temperamento) {
    empujar(ctx, C::CambiarTemperamento{nat8(m, "temperamento_id", 0)});
}

// El sonido que hace el programa va a la frecuencia actual de la salida.
std::uint32_t frecuencia_actual(const ContextoIpc& ctx) {
    // The service's value wins whenever it is non-zero. Both a missing service and a 0 answer fall
    // back to the device rate stored in the context.
    if (ctx.servicios.frecuencia_salida)
        if (const std::uint32_t hz = ctx.servicios.frecuencia_salida(); hz != 0) return hz;
    return ctx.frecuencia_dispositivo_hz;
}

ACCION(configurar_circadiano_markov) {
    const bool activo = bandera(m, "activo", true);
    // The default quadrant is 255 when "cuadrante_id" is missing or not a natural.
    const std::uint8_t cuadrante = nat8(m, "cuadrante_id", 255);
    empujar(ctx, C::ConfigurarCircadianoMarkov{num32(m, "entropia_objetivo", 2.1), cuadrante,
                                               activo});
}

ACCION(detener_locucion) { empujar(ctx, C::CortarLocucion{}); }

// --- órdenes preparadas aquí antes de empujarlas

ACCION(tocar_chime_hifi) {
    // A copy of the service function is taken, so the worker's lambda does not depend on `ctx`
    // staying alive.
    auto cargar = ctx.servicios.cargar_alerta;
    if (!cargar) return;
    const std::string* sonido = leer_texto(m, "sonido");
    // Sintetizar la campana o leer un archivo de sonido no es para el hilo de la ventana.
    en_turno(ctx, [cargar = std::move(cargar), cola = ctx.cola_comandos,
                   nombre = sonido ? *sonido : std::string("chime_tubular"), hz = frecuencia_actual(ctx)] {
        // Loading may take a while, so this happens on the worker under `en_turno`. The result is
        // pushed even when it is empty.
        auto muestras = cargar(nombre, hz);
        // También vacío: un nombre de "sin alerta" no suena.
        mensajes::marcar_actividad();
        mensajes::empujar_comando(*cola, C::EmitirLocucion{std::move(muestras), hz});
    });
}

ACCION(sonar_acorde_karplus) {
    // With an array, non-number elements are skipped and do not count toward the limit. For
    // example, [220,"x",330] gives two voices.
    std::vector<double> frecuencias;
    const json* lista = miembro(m, "frecuencias");
    if (lista != nullptr && lista->is_array()) {
        // Con una lista no se consulta el acorde, aunque venga vacía. Suenan
        // las primeras VOCES_MAXIMAS_ACORDE: el resto se ignora.
        for (const auto& e : *lista) {
            // The cap is checked before each push, so at most `VOCES_MAXIMAS_ACORDE` frequencies
            // are kept.
            if (frecuencias.size() == musica::VOCES_MAXIMAS_ACORDE) break;
            if (e.is_number()) frecuencias.push_back(e.get<double>());
        }
    } else if (const std::string* acorde = leer_texto(m, "acorde");
               acorde != nullptr && ctx.servicios.frecuencias_acorde) {
        // If the chord is unknown, or the service is missing, the list stays empty and the order
        // is still pushed.
        if (auto f = ctx.servicios.frecuencias_acorde(*acorde)) frecuencias = std::move(*f);
    }
    const float rasgueo = num32(m, "rasgueo_ms", 22.0);
    const std::uint8_t articulacion = nat8(m, "modo_articulacion", 0);
    const std::uint8_t cuerpo = nat8(m, "perfil_cuerpo", 0);
    empujar(ctx, C::SonarAcordeKarplus{std::move(frecuencias), rasgueo, articulacion, cuerpo});
}

// --- acciones directas: sin orden ni sello de actividad

void lanzar_locucion(ContextoIpc& ctx, std::string texto_anuncio, std::string voz,
                     std::string alerta) {
    // Without the service the announcement is silently skipped. These direct actions push no order
    // and mark no activity.
    if (!ctx.servicios.lanzar_locucion) return;
    PeticionLocucion p;
    p.texto = std::move(texto_anuncio);
    p.voz = std::move(voz);
    // The engine is fixed at 1 for every page announcement.
    p.motor = 1;
    p.alerta = std::move(alerta);
    p.frecuencia_hz = frecuencia_actual(ctx);
    ctx.servicios.lanzar_locucion(p);
}

ACCION(sintetizar_anuncio) {
    const std::string* t = leer_texto(m, "texto");
    const std::string* voz = leer_texto(m, "voz");
    // Un aviso de agenda que otra página ya pidió en este minuto no suena dos veces.
    if (const std::string* clave = leer_texto(m, "clave_agenda");
        clave != nullptr && !locucion::aceptar_clave_agenda(*clave))
        return;
    // A missing "texto" still launches, with an empty string. A missing or non-text "voz" uses
    // `VOZ_MEGAFONIA`.
    lanzar_locucion(ctx, t ? *t : std::string(), voz ? *voz : std::string(VOZ_MEGAFONIA),
                    alerta_de_anuncio(m));
}

ACCION(disparar_anuncio_rapido) {
    // The row's fields are copied into owned strings before launching.
    const locucion::AnuncioRapido fila = aviso_rapido(leer_texto(m, "id"));
    lanzar_locucion(ctx, std::string(fila.texto), std::string(VOZ_MEGAFONIA),
                    std::string(fila.alerta));
}

ACCION(abrir_url) {
    const std::string* url = leer_texto(m, "url");
    if (url == nullptr || !ctx.servicios.abrir_en_sistema) return;
    // Text that is neither a web address nor an existing directory is ignored without any warning.
    if (auto destino = destino_abrible(*url)) ctx.servicios.abrir_en_sistema(*destino);
}

ACCION(like_pista) {
    // The id must be a signed 64-bit integer. The toggle itself runs through `en_turno`, because
    // it may wait on the manager.
    const auto id = leer_entero(m, "id");
    if (!id || !ctx.servicios.conmutar_favorito_pista) return;
    en_turno(ctx, [f = ctx.servicios.conmutar_favorito_pista, id = *id] { f(id); });
}

ACCION(like_album) {
    // Album ids are text, unlike track ids, so any string is accepted, the empty one included.
    const std::string* id = leer_texto(m, "id");
    if (id == nullptr || !ctx.servicios.conmutar_favorito_album) return;
    en_turno(ctx, [f = ctx.servicios.conmutar_favorito_album, id = *id] { f(id); });
}

// "ruta" obligatoria y recortada; una ruta que queda vacía no nombra carpeta alguna.
std::optional<std::string> ruta_recortada(const json& m) {
    const std::string* ruta = leer_texto(m, "ruta");
    if (ruta == nullptr) return std::nullopt;
    const std::string_view r = comun::recortar_espacios_unicode(*ruta);
    if (r.empty()) return std::nullopt;
    return std::string(r);
}

ACCION(carpetas_musica_agregar) {
    auto ruta = ruta_recortada(m);
    if (ruta && ctx.servicios.agregar_carpeta_musica)
        en_turno(ctx, [f = ctx.servicios.agregar_carpeta_musica, r = std::move(*ruta)] { f(r); });
}

ACCION(carpetas_musica_eliminar) {
    auto ruta = ruta_recortada(m);
    if (ruta && ctx.servicios.eliminar_carpeta_musica)
        en_turno(ctx, [f = ctx.servicios.eliminar_carpeta_musica, r = std::move(*ruta)] { f(r); });
}

ACCION(carpetas_musica_restaurar_defecto) {
    if (ctx.servicios.restaurar_carpeta_musica_defecto)
        en_turno(ctx, ctx.servicios.restaurar_carpeta_musica_defecto);
}

ACCION(cambiar_carpeta_cancionero) {
    auto ruta = ruta_recortada(m);
    if (ruta && ctx.servicios.cambiar_carpeta_cancionero)
        en_turno(ctx, [f = ctx.servicios.cambiar_carpeta_cancionero, r = std::move(*ruta)] { f(r); });
}

ACCION(abrir_carpeta_cancionero) {
    if (!ctx.servicios.directorio_cancionero || !ctx.servicios.abrir_en_sistema) return;
    // La carpeta se lee bajo el cerrojo del gestor: también espera su turno
    // (y ve la carpeta de un cambio pedido antes).
    en_turno(ctx, [leer = ctx.servicios.directorio_cancionero, abrir = ctx.servicios.abrir_en_sistema] {
        // The folder is read when the worker reaches this action, so an earlier queued change of
        // folder is already visible.
        const std::string carpeta = leer();
        // Sólo una carpeta que existe: nunca se abre un archivo con su programa.
        if (es_direccion_web(carpeta)) return;
        if (auto destino = destino_abrible(carpeta)) abrir(*destino);
    });
}

ACCION(escanear_cancionero) {
    if (!ctx.servicios.hilo_escaneo_cancionero) return;
    // Each request starts a new detached thread, whether or not an earlier scan is still running.
    try {
        comun::lanzar_hilo_desacoplado("escaner-cancionero-async",
                                       ctx.servicios.hilo_escaneo_cancionero);
    } catch (const std::system_error&) {
        // Sin hilo no hay escaneo; el reproductor sigue.
    }
}

ACCION(guardar_traduccion_letra) {
    // A missing id reads as 0 and is rejected, like any id below 1. An empty or missing lyric is
    // rejected too.
    const std::int64_t id = leer_entero(m, "id").value_or(0);
    const std::string* letra = leer_texto(m, "letra_espanol");
    if (id < 1 || letra == nullptr || letra->empty() || !ctx.servicios.hilo_persistir_letra)
        return;
    try {
        // Hilo sin nombre, desacoplado; un fallo del cuerpo sólo termina ese hilo.
        std::thread([cuerpo = ctx.servicios.hilo_persistir_letra, id, texto_letra = *letra]() mutable {
            try {
                cuerpo(id, std::move(texto_letra));
            } catch (const std::exception& e) {
                comun::aviso("⚠️", "IPC", std::string("Fallo guardando la letra en español: ") + e.what());
            } catch (...) {
                comun::aviso("⚠️", "IPC", "Fallo guardando la letra en español");
            }
        }).detach();
    } catch (const std::system_error& e) {
        comun::aviso("⚠️", "IPC",
                     std::string("No se pudo lanzar el hilo que guarda la letra: ") + e.what());
    }
}

#undef ACCION

using ManejadorAccionIpc = void (*)(std::string_view accion, const json& mensaje,
                                    ContextoIpc& contexto);

// Pairs an action name with its handler. The names are string literals with static storage.
struct EntradaAccion {
    std::string_view nombre;
    ManejadorAccionIpc manejador;
};

// Los nombres se comparan exactos (mayúsculas incluidas).
constexpr EntradaAccion ACCIONES[] = {
    {"play", transporte},
    {"pause", transporte},
    {"stop", transporte},
    {"next", transporte},
    {"prev", transporte},
    {"seek", posicion},
    {"posicion", posicion},
    {"track", pista},
    {"cargar_deck_b", cargar_deck_b},
    {"karaoke", karaoke},
    {"salida_pc", salida_pc},
    {"salida_movil", salida_movil},
    {"ajustar_volumen", ajustar_volumen},
    {"eq_banda", eq_banda},
    {"fx_vocal", fx_vocal},
    {"conmutar_dither", conmutar_dither},
    {"conmutar_filtro_subsonico", conmutar_filtro_subsonico},
    {"conmutar_modo_exclusivo", conmutar_modo_exclusivo},
    {"conmutar_convolucion_ir", conmutar_convolucion_ir},
    {"conmutar_resampling", conmutar_resampling},
    {"conmutar_crossfeed", conmutar_crossfeed},
    {"configurar_bacch", configurar_bacch},
    {"configurar_recinto_acustico", configurar_recinto_acustico},
    {"conmutar_topologia_sala", conmutar_topologia_sala},
    {"conmutar_ducking_manual", conmutar_ducking_manual},
    {"conmutar_miniatura", conmutar_miniatura},
    {"conmutar_modo_doble_bandeja", conmutar_modo_doble_bandeja},
    {"conmutar_ambiente_lounge", conmutar_ambiente_lounge},
    {"regular_crossfader_lounge", regular_crossfader_lounge},
    {"conmutar_low_swap_lounge", conmutar_low_swap_lounge},
    {"conmutar_automix_lounge", conmutar_automix_lounge},
    {"conmutar_cue_lounge", conmutar_cue_lounge},
    {"regular_cue_mix_lounge", regular_cue_mix_lounge},
    {"regular_volumen_cue_lounge", regular_volumen_cue_lounge},
    {"ajustar_isolador_lounge", ajustar_isolador_lounge},
    {"regular_fader_canal_lounge", regular_fader_canal_lounge},
    {"regular_pitch_deck", regular_pitch_deck},
    {"conmutar_keylock_deck", conmutar_keylock_deck},
    {"ajustar_filter_fx_lounge", ajustar_filter_fx_lounge},
    {"ejecutar_loop_deck", ejecutar_loop_deck},
    {"transporte_cue_deck", transporte_cue_deck},
    {"transporte_deck_b", transporte_deck_b},
    {"comando_cue_pfl", comando_cue_pfl},
    {"configurar_ruteo_cue", configurar_ruteo_cue},
    {"cambiar_carpeta", cambiar_carpeta},
    {"guardar_digicom_tags", guardar_digicom_tags},
    {"procesar_digicom_audio", procesar_digicom_audio},
    {"comando_cd", comando_cd},
    {"conmutar_afinador", conmutar_afinador},
    {"calibrar_a4", calibrar_a4},
    {"cambiar_temperamento", cambiar_temperamento},
    {"configurar_circadiano_markov", configurar_circadiano_markov},
    {"detener_locucion", detener_locucion},
    {"tocar_chime_hifi", tocar_chime_hifi},
    {"sonar_acorde_karplus", sonar_acorde_karplus},
    {"sintetizar_anuncio", sintetizar_anuncio},
    {"disparar_anuncio_rapido", disparar_anuncio_rapido},
    {"abrir_url", abrir_url},
    {"like_pista", like_pista},
    {"like_album", like_album},
    {"carpetas_musica_agregar", carpetas_musica_agregar},
    {"carpetas_musica_eliminar", carpetas_musica_eliminar},
    {"carpetas_musica_restaurar_defecto", carpetas_musica_restaurar_defecto},
    {"escanear_cancionero", escanear_cancionero},
    {"abrir_carpeta_cancionero", abrir_carpeta_cancionero},
    {"cambiar_carpeta_cancionero", cambiar_carpeta_cancionero},
    {"guardar_traduccion_letra", guardar_traduccion_letra},
};
// Guards the table's size: adding or removing an entry means updating this count as well.
static_assert(std::size(ACCIONES) == 67);

}  // namespace

// A linear scan where the first matching name wins. Several names share `transporte`, and each one
// tells it apart from the others by its own literal. It returns true whenever the name exists,
// even if the handler then ignored the message because a required parameter was missing.
bool despachar_accion_ipc(std::string_view accion, const json& mensaje, ContextoIpc& contexto) {
    for (const auto& e : ACCIONES) {
        if (e.nombre != accion) continue;
        // El manejador recibe el literal de la tabla: los textos estáticos de
        // las órdenes apuntan a él, no al mensaje.
        e.manejador(e.nombre, mensaje, contexto);
        return true;
    }
    // An unknown name does nothing here, so reporting it is up to the caller.
    return false;
}

const std::vector<std::string_view>& acciones_ipc_conocidas() {
    // Built once, on first use. Function-local static initialization is thread-safe in C++11, and
    // the list keeps the table's order, repeated names included.
    static const std::vector<std::string_view> nombres = [] {
        std::vector<std::string_view> v;
        for (const auto& e : ACCIONES) v.push_back(e.nombre);
        return v;
    }();
    return nombres;
}

}  // namespace ridazer::nucleo
