/*
 * Turns remote control requests into commands pushed onto the audio engine's queue, and answers
 * the CD, cue and cue-routing endpoints. api_comando wraps the request context in an
 * EntornoComandoRemoto and passes the raw request text to ejecutar_comando_remoto. That function
 * first offers the text to orden_lounge, then tests quoted keywords in a fixed order, and the
 * first match wins. Each branch reads its fields with small helpers that either search the raw
 * text after a key or decode the body as JSON, then pushes the result through empujar, which marks
 * activity. File paths from peers other than loopback must pass ruta_remota_permitida before they
 * are queued. The handlers also write the shared track-index and mobile-output atomics.
 */
#include "remoto/organo_transporte_audio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "comun/consola.h"
#include "comun/texto_ascii.h"
#include "locucion/claves_agenda.h"
#include "mensajes/actividad.h"
#include "remoto/enrutador_http.h"
#include "remoto/manejadores_rutas.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {
namespace fs = std::filesystem;
using mensajes::ComandoCola;
using mensajes::TextoCompartido;

namespace {

bool contiene(std::string_view texto, std::string_view palabra) {
    return texto.find(palabra) != std::string_view::npos;
}

// Lo que sigue a la primera aparición de la clave ("" si no está).
std::optional<std::string_view> tras_clave(std::string_view texto, std::string_view clave) {
    // Only the first occurrence counts, so the same key text appearing earlier inside another
    // value takes precedence.
    std::size_t k = texto.find(clave);
    if (k == std::string_view::npos) return std::nullopt;
    return texto.substr(k + clave.size());
}

// Lectura de un decimal tras una clave.
enum class Lectura { PorDefecto, Valor, NoFinito };
// PorDefecto means the key is absent or unreadable, and the caller then uses its default. NoFinito
// tells the caller to reject the whole command.
struct Decimal {
    Lectura estado = Lectura::PorDefecto;
    double valor = 0.0;
};

// ¿Hay alguna cifra distinta de cero antes del punto? (distingue desbordar de quedarse en cero)
bool parte_entera_no_nula(std::string_view s) {
    // Example: a run of many 9s overflows and has a non-zero integer digit, so it is non-finite. A
    // run like "0.000…01" underflows with no such digit and reads as 0.
    for (char c : s) {
        if (c == '.') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// Cifras, '-' y '.' tras la clave, leídos como decimal del tipo del campo. Un
// valor que desborda el tipo no es finito: la orden se rechaza.
template <class F>
Decimal leer_decimal(std::string_view texto, std::string_view clave) {
    auto resto = tras_clave(texto, clave);
    if (!resto) return {};
    std::string_view run = comun::prefijo_numerico(*resto);
    if (run.empty()) return {};
    F v{};
    // Fixed format accepts no exponent. The run must be consumed entirely, so "1.2.3" stops at the
    // second dot and falls back to the default.
    auto r = std::from_chars(run.data(), run.data() + run.size(), v, std::chars_format::fixed);
    if (r.ptr != run.data() + run.size()) return {};
    // On out-of-range input the pointer still covers the run, which is why this check comes after
    // the length check.
    if (r.ec == std::errc::result_out_of_range) {
        if (parte_entera_no_nula(run)) return {Lectura::NoFinito, 0.0};
        return {Lectura::Valor, 0.0};
    }
    if (r.ec != std::errc()) return {};
    if (!std::isfinite(v)) return {Lectura::NoFinito, 0.0};
    return {Lectura::Valor, static_cast<double>(v)};
}

// Entero sin signo de las cifras tras la clave; nada si falta, está vacío o desborda `maximo`.
std::optional<std::uint64_t> leer_digitos(std::string_view texto, std::string_view clave, std::uint64_t maximo) {
    auto resto = tras_clave(texto, clave);
    if (!resto) return std::nullopt;
    // Only digits are taken, so a negative number yields an empty run and no value. Values above
    // maximo, or above the uint64 range, give nothing.
    std::string_view run = comun::prefijo_digitos(*resto);
    if (run.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(run.data(), run.data() + run.size(), v);
    if (r.ec != std::errc() || v > maximo) return std::nullopt;
    return v;
}

// Texto tras la clave hasta la siguiente comilla. `hasta_el_final`: sin comilla
// de cierre, hasta el final del texto; si no, nada.
std::optional<std::string_view> leer_texto(std::string_view texto, std::string_view clave, bool hasta_el_final) {
    auto resto = tras_clave(texto, clave);
    if (!resto) return std::nullopt;
    // Escapes are not interpreted: in a value like a\"b, the text is cut at the escaped quote and
    // keeps the backslash.
    std::size_t cierre = resto->find('"');
    if (cierre == std::string_view::npos) {
        if (hasta_el_final) return *resto;
        return std::nullopt;
    }
    return resto->substr(0, cierre);
}

// El cuerpo tras el primer CR LF CR LF leído como un único valor JSON.
std::optional<nlohmann::json> cuerpo_json(std::string_view texto) {
    // Everything after the header separator must form one JSON value. The non-throwing parse marks
    // failures as discarded instead of raising.
    std::size_t fin = texto.find("\r\n\r\n");
    if (fin == std::string_view::npos) return std::nullopt;
    auto j = nlohmann::json::parse(texto.substr(fin + 4), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

void empujar_en(mensajes::ColaComandos& cola, ComandoCola c) {
    // Every queued command records activity before it is pushed.
    mensajes::marcar_actividad();
    mensajes::empujar_comando(cola, std::move(c));
}

void empujar(EntornoComandoRemoto& e, ComandoCola c) { empujar_en(e.cola, std::move(c)); }

void avisar_ruta_rechazada() {
    comun::aviso("⚠️", "Servidor HTTP", "Ruta de archivo rechazada para un cliente de la red: no es de la biblioteca.");
}

bool bajo_carpeta(const fs::path& ruta, const fs::path& carpeta) {
    // The comparison is made component by component, so /m/ab is not under /m/a, while /m/a/x.flac
    // and /m/a itself are.
    auto [fc, fr] = std::mismatch(carpeta.begin(), carpeta.end(), ruta.begin(), ruta.end());
    return fc == carpeta.end();
}

// Una ruta llegada por la red: sin límite desde el bucle local; si no, sólo las permitidas.
bool admitir_ruta(EntornoComandoRemoto& e, std::string_view ruta) {
    // Loopback peers are unrestricted; every other peer needs a library track or a path under a
    // music root.
    return e.par_local || ruta_remota_permitida(ruta, e.biblioteca);
}

void lanzar_anuncio(EntornoComandoRemoto& e, PeticionLocucion peticion) {
    // When no speech service is wired in, the announcement is dropped with a console warning.
    if (e.servicios && e.servicios->lanzar_locucion) {
        e.servicios->lanzar_locucion(peticion);
        return;
    }
    comun::aviso("⚠️", "Locución", "No hay motor de locuciones disponible; el anuncio se descarta.");
}

// ---- Filas de la tabla de órdenes ----------------------------------------------

void seleccionar_pista(std::string_view texto, EntornoComandoRemoto& e) {
    std::optional<std::int64_t> id;
    std::optional<std::string> ruta;
    std::uint64_t indice = 0;
    bool leido = false;
    // A JSON id is accepted whether it decodes as signed or unsigned. The index is taken only from
    // a non-negative integer.
    if (auto j = cuerpo_json(texto); j && j->is_object()) {
        if (auto it = j->find("id"); it != j->end() && it->is_number_integer()) {
            if (it->is_number_unsigned()) {
                auto u = it->get<std::uint64_t>();
                // Unsigned ids above the int64 maximum are ignored rather than wrapped.
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    id = static_cast<std::int64_t>(u);
            } else {
                id = it->get<std::int64_t>();
            }
        }
        if (auto it = j->find("ruta"); it != j->end() && it->is_string()) ruta = it->get<std::string>();
        if (auto it = j->find("indice"); it != j->end() && it->is_number_unsigned()) indice = it->get<std::uint64_t>();
        // Raw scanning is used only when the JSON gave neither id nor path, which includes bodies
        // that are not JSON at all.
        leido = id.has_value() || ruta.has_value();
    }
    if (!leido) {
        if (auto v = leer_digitos(texto, "\"id\":", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
            id = static_cast<std::int64_t>(*v);
        // The raw path ends at the first quote, and doubled slashes are collapsed before the
        // admission check.
        if (auto r = leer_texto(texto, "\"ruta\":\"", false)) ruta = colapsar_barras_dobles(*r);
        if (auto v = leer_digitos(texto, "\"indice\":", std::numeric_limits<std::uint64_t>::max())) indice = *v;
    }
    // Una ruta no admitida se descarta; la pista se busca entonces por id o índice.
    if (ruta && !admitir_ruta(e, *ruta)) {
        avisar_ruta_rechazada();
        ruta.reset();
    }
    // This is the same shared index that api_telemetria reports. It is stored even when neither id
    // nor path is present, in which case it defaults to 0.
    e.indice_pista.store(indice, std::memory_order_relaxed);
    ComandoCola::Pista p;
    p.id = id;
    p.indice = indice;
    if (ruta) p.ruta = TextoCompartido(std::move(*ruta));
    empujar(e, std::move(p));
}

void entregar_archivo(std::string_view texto, EntornoComandoRemoto& e) {
    auto j = cuerpo_json(texto);
    // This command only accepts a JSON body. Any parse, type or admission failure queues nothing.
    if (!j || !j->is_object()) return;
    auto it = j->find("ruta");
    if (it == j->end() || !it->is_string()) return;
    std::string ruta = it->get<std::string>();
    if (!admitir_ruta(e, ruta)) {
        avisar_ruta_rechazada();
        return;
    }
    ComandoCola::Pista p;
    p.indice = 0;
    p.ruta = TextoCompartido(std::move(ruta));
    // The track is pushed before "play", so the play command follows the newly chosen file in the
    // queue.
    empujar(e, std::move(p));
    empujar(e, ComandoCola::Transporte{"play"});
}

void cambiar_carpeta(std::string_view texto, EntornoComandoRemoto& e) {
    // The folder is read by raw scanning only, up to the first quote.
    auto crudo = leer_texto(texto, "\"carpeta\":\"", false);
    if (!crudo) return;
    std::string carpeta = colapsar_barras_dobles(*crudo);
    if (!admitir_ruta(e, carpeta)) {
        comun::aviso("⚠️", "Servidor HTTP", "Carpeta rechazada para un cliente de la red: no está bajo una carpeta de música.");
        return;
    }
    // The library is switched here on the HTTP worker. Only after that are the shared index reset
    // and the command queued.
    if (e.biblioteca) e.biblioteca->cambiar_carpeta(carpeta);
    e.indice_pista.store(0, std::memory_order_relaxed);
    empujar(e, ComandoCola::CambiarCarpeta{TextoCompartido(std::move(carpeta))});
}

std::uint32_t frecuencia_actual(const EntornoComandoRemoto& e) {
    if (e.servicios && e.servicios->frecuencia_salida)
        if (const std::uint32_t hz = e.servicios->frecuencia_salida(); hz != 0) return hz;
    return 44100;
}

// Un valor de texto del cuerpo: decodificado si el cuerpo es un objeto JSON
// (una comilla escapada ya no corta el texto); si no, leído tal cual tras la clave.
std::optional<std::string> texto_del_cuerpo(std::string_view texto, const std::optional<nlohmann::json>& j,
                                            std::string_view clave) {
    // When the body is a JSON object, a missing or non-string key gives nothing, and raw scanning
    // is not tried.
    if (j && j->is_object()) {
        auto it = j->find(clave);
        if (it != j->end() && it->is_string()) return it->get<std::string>();
        return std::nullopt;
    }
    // Raw fallback: without a closing quote, the value runs to the end of the text.
    if (auto v = leer_texto(texto, "\"" + std::string(clave) + "\":\"", true)) return std::string(*v);
    return std::nullopt;
}

void anuncio_rapido_remoto(std::string_view texto, EntornoComandoRemoto& e) {
    const auto j = cuerpo_json(texto);
    // With no id in the body, the "aviso_cocina" announcement is used.
    const std::string id = texto_del_cuerpo(texto, j, "id").value_or("aviso_cocina");
    AnuncioRapido a = anuncio_rapido(id);
    lanzar_anuncio(e, PeticionLocucion{std::string(a.texto), std::string(VOZ_ANUNCIOS), 1, std::string(a.alerta),
                                       frecuencia_actual(e)});
}

void anuncio_libre(std::string_view texto, EntornoComandoRemoto& e) {
    const auto j = cuerpo_json(texto);
    const std::string t = texto_del_cuerpo(texto, j, "texto").value_or("");
    const std::string voz = texto_del_cuerpo(texto, j, "voz").value_or(std::string(VOZ_ANUNCIOS));
    std::string alerta;
    if (auto a = texto_del_cuerpo(texto, j, "alerta")) alerta = std::move(*a);
    else alerta = contiene(texto, "\"chime\":false") ? "ninguno" : "chime_tubular";
    // Empty text returns before the agenda check, so an empty request never uses up an agenda key.
    if (t.empty()) return;
    // Un aviso de agenda que otra página ya pidió en este minuto no suena dos veces.
    if (auto clave = texto_del_cuerpo(texto, j, "clave_agenda"); clave && !locucion::aceptar_clave_agenda(*clave))
        return;
    lanzar_anuncio(e, PeticionLocucion{t, voz, 1, std::move(alerta), frecuencia_actual(e)});
}

// Las órdenes del lounge que la página manda con enviarComando. "/api/comando"
// no las lee por sí mismo: sus campos ("posicion", "play" dentro de
// "accion_transporte"...) se confundirían con las órdenes de la pista activa.
constexpr std::string_view ORDENES_LOUNGE[] = {
    "conmutar_automix_lounge",  "transporte_deck_b",          "conmutar_ambiente_lounge",
    "regular_crossfader_lounge", "regular_fader_canal_lounge", "conmutar_low_swap_lounge",
    "conmutar_cue_lounge",       "transporte_cue_deck",        "regular_cue_mix_lounge",
    "regular_volumen_cue_lounge", "ajustar_isolador_lounge",   "cargar_deck_b",
    "conmutar_modo_doble_bandeja", "ajustar_filter_fx_lounge", "ejecutar_loop_deck",
};

// The first name in list order whose value is boolean true is chosen. It becomes "accion", and
// every other key except the name and "accion" is copied across, including any other true flags.
// The function returns true even without a lounge service, so the body never reaches the keyword
// tests.
bool orden_lounge(std::string_view texto, EntornoComandoRemoto& e) {
    const auto j = cuerpo_json(texto);
    if (!j || !j->is_object()) return false;
    for (std::string_view nombre : ORDENES_LOUNGE) {
        const auto it = j->find(std::string(nombre));
        if (it == j->end() || !it->is_boolean() || !it->get<bool>()) continue;
        nlohmann::json m = nlohmann::json::object();
        m["accion"] = nombre;
        for (const auto& [clave, valor] : j->items())
            if (clave != nombre && clave != "accion") m[clave] = valor;
        // Una ruta de otro equipo de la red sólo si es de la biblioteca.
        if (nombre == "cargar_deck_b" && !e.par_local) {
            const auto ruta = m.find("ruta");
            if (ruta != m.end() && (!ruta->is_string() || !ruta_remota_permitida(ruta->get<std::string>(), e.biblioteca)))
                m.erase(ruta);
        }
        if (e.servicios && e.servicios->orden_lounge) e.servicios->orden_lounge(m.dump());
        return true;
    }
    return false;
}

}  // namespace

bool ruta_remota_permitida(std::string_view ruta, AccesoBiblioteca* biblioteca) {
    // Without a library, with an empty path or with an embedded NUL, every path is refused.
    if (!biblioteca || ruta.empty() || ruta.find('\0') != std::string_view::npos) return false;
    if (biblioteca->es_pista(ruta)) return true;
    std::error_code ec;
    // Canonicalization resolves dot segments and symlinks and fails for paths that do not exist,
    // which refuses them.
    fs::path canonica = fs::canonical(fs::path(std::string(ruta)), ec);
    if (ec) return false;
    if (biblioteca->es_pista(canonica.string())) return true;
    for (const std::string& raiz : biblioteca->raices_musica()) {
        if (raiz.empty()) continue;
        // Roots that cannot be canonicalized are skipped rather than failing the whole check.
        fs::path r = fs::canonical(fs::path(raiz), ec);
        if (ec) continue;
        if (bajo_carpeta(canonica, r)) return true;
    }
    return false;
}

void ejecutar_comando_remoto(std::string_view texto, EntornoComandoRemoto& e) {
    // Any non-finite field sets the shared flag and returns the default. Several reads can share
    // one flag, so a single bad field rejects the whole command.
    auto decimal_f32 = [&](std::string_view clave, float defecto, bool& rechazar) {
        Decimal d = leer_decimal<float>(texto, clave);
        if (d.estado == Lectura::NoFinito) rechazar = true;
        return d.estado == Lectura::Valor ? static_cast<float>(d.valor) : defecto;
    };

    // The tests below are plain substring checks in a fixed order. A body that contains both
    // "play" and "volumen" as quoted words is treated as play.
    if (orden_lounge(texto, e)) return;
    if (contiene(texto, "\"play\"")) return empujar(e, ComandoCola::Transporte{"play"});
    if (contiene(texto, "\"pause\"")) return empujar(e, ComandoCola::Transporte{"pause"});
    if (contiene(texto, "\"stop\"")) return empujar(e, ComandoCola::Transporte{"stop"});
    if (contiene(texto, "\"prev\"")) return empujar(e, ComandoCola::Transporte{"prev"});
    if (contiene(texto, "\"next\"")) return empujar(e, ComandoCola::Transporte{"next"});
    if (contiene(texto, "\"karaoke\"")) return empujar(e, ComandoCola::Karaoke{});
    if (contiene(texto, "\"salida\"")) {
        // The output is mobile only if the word "movil" appears in quotes. The shared flag is set
        // before the command is queued.
        bool movil = contiene(texto, "\"movil\"");
        e.salida_movil.store(movil, std::memory_order_relaxed);
        return empujar(e, ComandoCola::Salida{movil});
    }
    if (contiene(texto, "\"volumen\"")) {
        bool rechazar = false;
        // A missing or unreadable volume becomes 1.0.
        float v = decimal_f32("\"volumen\":", 1.0f, rechazar);
        if (rechazar) return;
        return empujar(e, ComandoCola::AjustarVolumen{v});
    }
    if (contiene(texto, "\"subsonico\""))
        return empujar(e, ComandoCola::ConmutarFiltroSubsonico{!contiene(texto, "\"subsonico\":false")});
    if (contiene(texto, "\"dither\"")) return empujar(e, ComandoCola::ConmutarDither{!contiene(texto, "\"dither\":false")});
    if (contiene(texto, "\"track\"")) return seleccionar_pista(texto, e);
    if (contiene(texto, "\"reproducir_archivo\"")) return entregar_archivo(texto, e);
    if (contiene(texto, "\"seek\"") || contiene(texto, "\"posicion\"")) {
        // "segundos" is preferred over "tiempo". A missing position seeks to 0.0, and a non-finite
        // one drops the command.
        std::string_view clave = contiene(texto, "\"segundos\":") ? "\"segundos\":" : "\"tiempo\":";
        Decimal d = leer_decimal<double>(texto, clave);
        if (d.estado == Lectura::NoFinito) return;
        return empujar(e, ComandoCola::Posicion{d.estado == Lectura::Valor ? d.valor : 0.0});
    }
    if (contiene(texto, "\"eq_banda\"")) {
        bool rechazar = false;
        ComandoCola::EqBanda b;
        // A missing band becomes 0, and the channel is always 1.
        b.banda = leer_digitos(texto, "\"banda\":", std::numeric_limits<std::uint64_t>::max()).value_or(0);
        b.ganancia = decimal_f32("\"ganancia\":", 0.0f, rechazar);
        b.canal = 1;
        if (rechazar) return;
        return empujar(e, b);
    }
    if (contiene(texto, "\"fx_vocal\"")) {
        bool rechazar = false;
        ComandoCola::AjustarFxVocal fx;
        // The defaults are 0.4, 220 and 0.32. One non-finite value rejects all three.
        fx.reverb = decimal_f32("\"reverb\":", 0.4f, rechazar);
        fx.delay_ms = decimal_f32("\"delay_ms\":", 220.0f, rechazar);
        fx.feedback = decimal_f32("\"feedback\":", 0.32f, rechazar);
        if (rechazar) return;
        return empujar(e, fx);
    }
    if (contiene(texto, "\"cambiar_carpeta\"")) return cambiar_carpeta(texto, e);
    if (contiene(texto, "\"convolucion_ir\"")) {
        ComandoCola::ConmutarConvolucionIr c;
        // A profile above 255, like a missing one, becomes 0. The resampling mode below follows
        // the same rule.
        c.perfil = static_cast<std::uint8_t>(leer_digitos(texto, "\"perfil\":", 255).value_or(0));
        c.activo = !contiene(texto, "\"activo\":false");
        return empujar(e, c);
    }
    if (contiene(texto, "\"resampling\"")) {
        auto modo = static_cast<std::uint8_t>(leer_digitos(texto, "\"modo\":", 255).value_or(0));
        return empujar(e, ComandoCola::ConmutarResampling{modo});
    }
    if (contiene(texto, "\"tocar_chime_hifi\"")) {
        if (e.servicios && e.servicios->generar_chime) {
            // The chime is generated on this worker at the current output rate, and that rate
            // travels with the samples.
            const std::uint32_t hz = frecuencia_actual(e);
            return empujar(e, ComandoCola::EmitirLocucion{e.servicios->generar_chime(hz), hz});
        }
        comun::aviso("⚠️", "Locución", "No hay carillón disponible; la orden se descarta.");
        return;
    }
    if (contiene(texto, "\"detener_locucion\"")) return empujar(e, ComandoCola::CortarLocucion{});
    if (contiene(texto, "\"conmutar_ducking_manual\""))
        return empujar(e, ComandoCola::ConmutarDuckingManual{contiene(texto, "\"activo\":true")});
    if (contiene(texto, "\"disparar_anuncio_rapido\"")) return anuncio_rapido_remoto(texto, e);
    if (contiene(texto, "\"sintetizar_anuncio\"")) return anuncio_libre(texto, e);
    if (contiene(texto, "\"circadiano\"")) {
        ComandoCola::ConfigurarCircadianoMarkov c;
        c.entropia_objetivo = 2.1f;
        c.cuadrante_id = 255;
        // Only the first digit is read, so "12" selects quadrant 1. A missing or non-digit value
        // leaves 255. The target entropy is always 2.1.
        if (auto resto = tras_clave(texto, "\"cuadrante\":"); resto && !resto->empty() && (*resto)[0] >= '0' &&
                                                                (*resto)[0] <= '9')
            c.cuadrante_id = static_cast<std::uint8_t>((*resto)[0] - '0');
        c.activo = !contiene(texto, "\"activo\":false");
        return empujar(e, c);
    }
}

void api_comando(SolicitudHttp& s) {
    // These fallbacks stand in when the context lacks the shared atomics. Being static, they are
    // shared by every request in the process.
    static std::atomic<bool> salida_propia{false};
    static std::atomic<std::uint64_t> indice_propio{0};
    // Without a command queue, nothing is executed, but the request is still acknowledged.
    if (s.ctx.cola_comandos) {
        EntornoComandoRemoto e{*s.ctx.cola_comandos,
                               s.ctx.salida_movil ? *s.ctx.salida_movil : salida_propia,
                               s.ctx.indice_pista ? *s.ctx.indice_pista : indice_propio,
                               s.ctx.biblioteca.get(),
                               s.ctx.servicios.get(),
                               s.conexion.par_es_bucle_local()};
        ejecutar_comando_remoto(s.texto, e);
    }
    responder_acuse(s.conexion);
}

// ---- CD, cue y ruteo de cue ------------------------------------------------------

void api_cd(SolicitudHttp& s) {
    const std::string_view t = s.texto;
    // Eject is recognized in form syntax, as a JSON string or as the number 0.
    if (s.ctx.cola_comandos &&
        (contiene(t, "accion=eject") || contiene(t, "\"accion\":\"eject\"") || contiene(t, "\"accion\":0")))
        empujar_en(*s.ctx.cola_comandos, ComandoCola::ComandoCd{0});
    // La unidad se lee aquí, en el trabajador: una expulsión recién encolada aún
    // no ocurrió, así que se contesta el estado de antes.
    std::optional<std::string> json;
    if (s.ctx.lector_cd) json = s.ctx.lector_cd->estado_json();
    // With no reader, or no status from it, the reply is an empty object.
    responder_json_minusculas(s.conexion, json ? std::string_view(*json) : std::string_view("{}"));
}

void api_cue(SolicitudHttp& s) {
    const std::string_view t = s.texto;
    // The action defaults to play, and stop must be named explicitly. A readable seek= value below
    // overrides both.
    std::string_view accion = contiene(t, "accion=stop") || contiene(t, "\"accion\":\"stop\"") ? "stop" : "play";
    // Con "pista_id=" en la petición, la clave JSON no se mira aunque el valor no se lea.
    std::int64_t id = -1;
    if (auto q = valor_consulta(t, "pista_id=")) {
        id = leer_entero(*q).value_or(-1);
    } else if (auto j = valor_json_crudo(t, "\"pista_id\":")) {
        id = leer_entero(*j).value_or(-1);
    }
    std::optional<std::string> ruta;
    if (auto q = valor_consulta(t, "ruta=")) {
        std::string r = decodificar_url_bytes(*q);
        // A path that decodes to empty is ignored.
        if (!r.empty()) ruta = std::move(r);
    }
    std::optional<double> seek;
    if (auto q = valor_consulta(t, "seek=")) {
        if ((seek = leer_doble(*q))) accion = "seek";
    }
    // Un cliente de la red sólo nombra archivos de la biblioteca; si no, decide el id.
    if (ruta && !s.conexion.par_es_bucle_local() && !ruta_remota_permitida(*ruta, s.ctx.biblioteca.get())) {
        avisar_ruta_rechazada();
        ruta.reset();
    }
    if (!ruta && id > 0 && s.ctx.biblioteca) ruta = s.ctx.biblioteca->ruta_de_pista(id);
    if (s.ctx.cola_comandos) empujar_en(*s.ctx.cola_comandos, ComandoCola::ComandoCuePfl{seek, std::move(ruta), accion, id});
    // The reply echoes the action and id even when no queue exists to receive the command.
    responder_json_minusculas(s.conexion,
                              fmt::format("{{\"status\":\"ok\",\"accion\":\"{}\",\"pista_id\":{}}}", accion, id));
}

namespace {
std::string_view nombre_modo_cue(std::uint8_t modo) {
    // Mode 1, and any value other than 0 or 2, is named as the dual hardware output.
    if (modo == 0) return "Split DJ (L: Master Sala / R: Cue Auriculares)";
    if (modo == 2) return "Cue Mix Virtual (Mezcla Regulable)";
    return "Dual Hardware Output";
}
}  // namespace

void api_cue_config(SolicitudHttp& s) {
    const std::string_view t = s.texto;
    // Un valor ilegible (o no finito) toma el de partida.
    auto flotante = [&](std::string_view clave, float defecto, float maximo) {
        auto q = valor_consulta(t, clave);
        auto v = q ? leer_flotante(*q) : std::nullopt;
        if (!v) return defecto;
        // Values are clamped to [0, maximo]. For example, vol=3 becomes 2 and vol=-1 becomes 0.
        return std::clamp(*v, 0.0f, maximo) + 0.0f;  // -0 pasa a 0
    };
    ComandoCola::ConfigurarRuteoCue c;
    // If modo= is present but unreadable or above 255, the mode becomes 0. If modo= is absent, the
    // command keeps its own default.
    if (auto q = valor_consulta(t, "modo=")) c.modo = static_cast<std::uint8_t>(leer_natural(*q, 255).value_or(0));
    // Cue volume defaults to 1 with a ceiling of 2, and the mix defaults to 0.5 with a ceiling of
    // 1.
    c.vol = flotante("vol=", 1.0f, 2.0f);
    c.mix = flotante("mix=", 0.5f, 1.0f);
    if (s.ctx.cola_comandos) empujar_en(*s.ctx.cola_comandos, c);
    responder_json_minusculas(
        s.conexion, fmt::format("{{\"status\":\"ok\",\"modo\":{},\"vol_cue\":{:.2f},\"mix_cue\":{:.2f},\"nombre\":\"{}\"}}",
                                c.modo, c.vol, c.mix, nombre_modo_cue(c.modo)));
}

}  // namespace ridazer::remoto
