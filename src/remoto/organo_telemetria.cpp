/*
 * Builds the JSON body of "/api/telemetria" from a shared EstadoTelemetria and fills that record's
 * waveform and spectrum arrays from blocks of output audio. capturar_osciloscopio and
 * copiar_espectro write the two arrays under try-locks and drop the update when the lock is busy.
 * texto_telemetria reads the arrays the same way, then loads every atomic scalar with relaxed
 * ordering and appends the members in a fixed order through Escritor. api_telemetria drains the
 * pending system events, serializes them and hands them, with the current track index, to
 * texto_telemetria before replying.
 */
#include "remoto/organo_telemetria.h"
#include "comun/numeros_json.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "mensajes/evento_sistema.h"
#include "remoto/manejadores_rutas.h"
#include "remoto/organo_catalogo_multimedia.h"
#include "remoto/organo_protocolo_http.h"

namespace ridazer::remoto {
namespace {

// The trigger search runs only when the peak of the first 512 samples is above this level. Below
// it, the trace starts at sample 0.
constexpr float PICO_MINIMO_DISPARO = 0.015f;
// At most this many start positions are tried, and never so many that the window would run past
// the end of the block.
constexpr std::size_t BUSQUEDA_DISPARO = 384;

// Un número con `decimales` cifras fijas; null si no es finito.
void fijo(std::string& s, float v, int decimales) {
    // JSON has no literal for NaN or infinity, so these values are written as null.
    if (!std::isfinite(v)) {
        s.append("null");
        return;
    }
    // The precision is passed as a nested argument. For example, v = 0.5 with decimales = 3 gives
    // "0.500".
    fmt::format_to(std::back_inserter(s), "{:.{}f}", v, decimales);
}

template <std::size_t N>
void lista(std::string& s, std::mutex& cerrojo, const std::array<float, N>& valores) {
    s.push_back('[');
    // If the writer holds the lock, this emits "[]" instead of waiting, so a reader can get an
    // empty array for that poll.
    std::unique_lock<std::mutex> g(cerrojo, std::try_to_lock);
    if (g.owns_lock()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) s.push_back(',');
            fijo(s, valores[i], 3);
        }
    }
    s.push_back(']');
}

// Appends "key": value pairs to a caller's string and puts ", " before every key except the first.
// The caller writes the braces. Key names are appended without escaping, so they must already be
// JSON-safe.
class Escritor {
public:
    explicit Escritor(std::string& s) : s_(s) {}
    // Returns the target string so that each value writer appends its value directly after the
    // key.
    std::string& clave(std::string_view nombre) {
        if (!primero_) s_.append(", ");
        primero_ = false;
        s_.push_back('"');
        s_.append(nombre);
        s_.append("\": ");
        return s_;
    }
    void numero(std::string_view nombre, float v, int decimales) { fijo(clave(nombre), v, decimales); }
    void booleano(std::string_view nombre, bool v) { clave(nombre).append(v ? "true" : "false"); }
    template <class T>
    void entero(std::string_view nombre, T v) {
        // Integers are printed with "{}". The one-byte atomics are cast to unsigned by the caller
        // before they reach here.
        fmt::format_to(std::back_inserter(clave(nombre)), "{}", v);
    }
    void texto(std::string_view nombre, std::string_view v) { comun::escribir_texto_json(clave(nombre), v); }

private:
    std::string& s_;
    bool primero_ = true;
};

template <class T>
T leer(const std::atomic<T>& a) {
    // Relaxed loads impose no ordering between fields, which is why one response can mix values
    // from two heartbeats.
    return a.load(std::memory_order_relaxed);
}

}  // namespace

std::shared_ptr<EstadoTelemetria> crear_estado_telemetria() { return std::make_shared<EstadoTelemetria>(); }

void capturar_osciloscopio(EstadoTelemetria& estado, std::span<const float> x) {
    const std::size_t n = x.size();
    // A short block leaves the previous trace untouched.
    if (n < PUNTOS_ONDA) return;
    std::unique_lock<std::mutex> g(estado.cerrojo_onda, std::try_to_lock);
    if (!g.owns_lock()) return;

    // The peak is taken only over the first PUNTOS_ONDA samples, whatever the step.
    float p = 0.0f;
    for (std::size_t k = 0; k < PUNTOS_ONDA; ++k)
        if (std::fabs(x[k]) > p) p = std::fabs(x[k]);  // un NaN no gana nunca

    const std::uint32_t sr = leer(estado.dac_sr);
    // For example, 44100 or 48000 Hz gives a step of 1 (a window of 512 samples), 96000 Hz gives 2
    // (1024) and 192000 Hz gives 4 (2048).
    const std::size_t paso = sr < 88200 ? 1 : (sr < 176400 ? 2 : 4);
    const std::size_t ventana = PUNTOS_ONDA * paso;

    std::size_t j = 0;
    if (n > ventana && p > PICO_MINIMO_DISPARO) {
        // The threshold is minus clamp(0.08·p, 0.005, 0.04). For example, p = 0.25 gives -0.02, p
        // = 1 gives -0.04 and p = 0.05 gives -0.005.
        const float umbral = -std::min(std::max(0.005f, 0.08f * p), 0.04f);
        // Because m ≤ n - ventana, any chosen j still leaves a full window of samples after it.
        const std::size_t m = std::min(n - ventana, BUSQUEDA_DISPARO);
        bool armado = false;
        for (std::size_t k = 0; k < m; ++k) {
            // Dropping below the threshold arms the trigger. Samples between the threshold and 0
            // keep it armed, and the first non-negative sample after arming becomes the start. If
            // no such sample is found, j stays 0.
            if (!armado || x[k] < umbral) {
                armado = x[k] < umbral;
            } else if (x[k] >= 0.0f) {
                j = k;
                break;
            }
        }
    }

    auto& onda = estado.onda;
    if (paso == 1) {
        // If fewer than 512 samples remain after j, the tail of the trace is zero-filled.
        const std::size_t copiar = std::min(PUNTOS_ONDA, n - j);
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(j), copiar, onda.begin());
        std::fill(onda.begin() + static_cast<std::ptrdiff_t>(copiar), onda.end(), 0.0f);
    } else {
        for (std::size_t k = 0; k < PUNTOS_ONDA; ++k) {
            // Point k is sample j + k·paso, and indexes past the block become 0. For example, with
            // paso 4, n = 1000 and j = 0, every point from k = 250 on is 0.
            const std::size_t i = j + k * paso;
            onda[k] = i < n ? x[i] : 0.0f;
        }
    }
}

void copiar_espectro(EstadoTelemetria& estado, std::span<const float, BANDAS_ESPECTRO> niveles) {
    std::unique_lock<std::mutex> g(estado.cerrojo_espectro, std::try_to_lock);
    // The writer never blocks on a reader. A busy lock simply skips this set of levels.
    if (!g.owns_lock()) return;
    std::copy(niveles.begin(), niveles.end(), estado.espectro.begin());
}

std::string texto_telemetria(EstadoTelemetria& e, std::uint64_t indice_pista, std::string_view mensajes) {
    // Both arrays are serialized first, so each lock is held only for its own copy. The reserve
    // allows about six characters per value.
    std::string onda;
    onda.reserve(3072);
    lista(onda, e.cerrojo_onda, e.onda);
    std::string espectro;
    espectro.reserve(320);
    lista(espectro, e.cerrojo_espectro, e.espectro);

    std::string s;
    s.reserve(1024 + onda.size() + espectro.size() + mensajes.size());
    s.push_back('{');
    Escritor w(s);
    w.numero("pico_l", leer(e.pico_l), 4);
    w.numero("pico_r", leer(e.pico_r), 4);
    w.numero("graves", leer(e.graves), 4);
    w.numero("medios", leer(e.medios), 4);
    w.numero("agudos", leer(e.agudos), 4);
    w.numero("tiempo", leer(e.tiempo), 2);
    w.numero("duracion", leer(e.duracion), 2);
    // Playback counts as active when either deck plays; deck B is also reported on its own below.
    w.booleano("reproduciendo", leer(e.reproduciendo) || leer(e.deck_b_reproduciendo));
    w.booleano("fin_de_pista", leer(e.fin_de_pista));
    w.booleano("bit_perfect", leer(e.bit_perfect));
    w.booleano("modo_exclusivo", leer(e.modo_exclusivo));
    w.entero("dac_sr", leer(e.dac_sr));
    w.entero("dac_bits", leer(e.dac_bits));
    w.entero("pcore_audio", leer(e.pcore_audio));
    w.entero("pcore_dac", leer(e.pcore_dac));
    w.entero("pista_idx", indice_pista);
    w.entero("pista_id", leer(e.pista_id));
    w.booleano("tailscale_activo", leer(e.tailscale_activo));
    // Each text field is copied under its own mutex, so the four network strings may come from
    // different moments. They are escaped on the way into the body.
    w.texto("ip_tailscale", e.ip_tailscale.leer());
    w.texto("tipo_vpn", e.tipo_vpn.leer());
    w.texto("ip_lan", e.ip_lan.leer());
    w.texto("magic_dns", e.magic_dns.leer());
    w.booleano("locucion_activa", leer(e.locucion_activa));
    w.numero("ducking_factor", leer(e.ducking_factor), 2);
    w.booleano("modo_doble_bandeja", leer(e.modo_doble_bandeja));
    w.booleano("deck_b_cargado", leer(e.deck_b_cargado));
    w.booleano("deck_b_reproduciendo", leer(e.deck_b_reproduciendo));
    w.numero("deck_b_tiempo", leer(e.deck_b_tiempo), 2);
    w.numero("deck_b_duracion", leer(e.deck_b_duracion), 2);
    w.numero("crossfader", leer(e.crossfader), 2);
    w.booleano("es_lossy", leer(e.es_lossy));
    // The one-byte atomics are widened so they print as numbers.
    w.entero("topologia_sala", static_cast<unsigned>(leer(e.topologia_sala)));
    w.entero("modo_inmersivo", static_cast<unsigned>(leer(e.modo_inmersivo)));
    w.numero("correlacion_fase", leer(e.correlacion_fase), 3);
    w.numero("iacc", leer(e.iacc), 3);
    w.numero("asw", leer(e.asw), 1);
    w.booleano("cue_activo", leer(e.cue_activo));
    w.entero("cue_pista_id", leer(e.cue_pista_id));
    w.numero("cue_tiempo", leer(e.cue_tiempo), 2);
    w.numero("cue_duracion", leer(e.cue_duracion), 2);
    w.entero("modo_ruteo_cue", static_cast<unsigned>(leer(e.modo_ruteo_cue)));
    // These three are appended unescaped, so mensajes must already be a valid JSON array.
    w.clave("onda").append(onda);
    w.clave("espectro").append(espectro);
    w.clave("mensajes").append(mensajes);
    s.push_back('}');
    return s;
}

void api_telemetria(SolicitudHttp& s) {
    // Without a telemetry record the client gets a JSON failure instead of a body.
    if (!s.ctx.telemetria) {
        responder_fallo(s.conexion, FormaFallo::Json, "Telemetría no disponible");
        return;
    }
    // With no shared index, the track index is reported as 0.
    const std::uint64_t indice = s.ctx.indice_pista ? s.ctx.indice_pista->load(std::memory_order_relaxed) : 0;
    // Cada aviso pendiente va a esta petición y a ninguna otra.
    std::vector<mensajes::EventoSistema> eventos;
    if (s.ctx.receptor_eventos)
        while (auto e = s.ctx.receptor_eventos->intentar_recibir()) eventos.push_back(std::move(*e));
    // If serialization fails, the drained events are not resent and the body carries an empty
    // array so it stays valid JSON.
    const std::string avisos = mensajes::serializar_eventos(eventos).value_or("[]");
    responder_json(s.conexion, texto_telemetria(*s.ctx.telemetria, indice, avisos));
}

}  // namespace ridazer::remoto
