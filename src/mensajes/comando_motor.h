#pragma once
// Los mensajes del motor de audio: la única forma en que el resto del programa
// cambia lo que hace el hilo de tiempo real. El ejecutor de la interfaz (y el
// trabajador de reescaneo, para CargarDeckA) los envía por un `CanalMotor` sin
// límite; el hilo del motor los aplica todos entre dos bloques de render. El
// motor nunca rechaza un mensaje ni responde: los valores fuera de rango se
// recortan al aplicarse (motor/motor_audio_realtime/leyes_mensajes.h) y los
// textos que no casan no hacen nada. Aquí sólo hay valores y buzones.
//
// Campos de mazo (`deck`): 0 es el deck A y cualquier otro valor el deck B.
#include "mensajes/comando_cola.h"  // TextoCompartido, TextoEstatico

#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ridazer::mensajes {

struct ComandoMotor {
    // Texto inmutable compartido (se compara por sus bytes) y referencia a uno
    // de unos pocos literales fijos ("play", "pause", ...): los mismos tipos
    // que trae `ComandoCola`, para que el ejecutor los pase sin copiar.
    using TextoCompartido = mensajes::TextoCompartido;
    using TextoEstatico = mensajes::TextoEstatico;

    // Transporte del deck A y biblioteca.
    struct Reproducir {};
    struct Pausar {};
    struct Detener {};
    struct Siguiente {};
    struct Anterior {};
    struct Posicionar { double segundos = 0.0; };
    struct CargarDeckA { std::filesystem::path ruta; std::uint64_t indice = 0; std::int64_t pista_id = 0; };
    // Cadena maestra.
    struct BandaEq { std::uint64_t banda = 0; float ganancia = 0.0f; bool canal = false; };
    struct ConmutarKaraoke {};
    struct FxVocal { float reverb = 0.0f; float delay_ms = 0.0f; float feedback = 0.0f; };
    struct ProcesarDigicom { std::string operacion; };
    struct SalidaMovil { bool movil = false; };
    struct ModoExclusivo { bool activo = false; };
    struct FrecuenciaMuestreo { std::uint32_t hz = 0; };
    struct Volumen { float valor = 1.0f; };
    struct FiltroSubsonico { bool activo = false; };
    struct Dither { bool activo = false; };
    struct ConvolucionIr { bool activo = false; std::uint8_t perfil = 0; };
    struct RecintoFdn { float rt60 = 0.0f; float mix = 0.0f; float damping = 0.0f; std::uint8_t preset = 0; };
    struct ModoResampling { std::uint8_t modo = 0; };
    // Doble bandeja (lounge).
    struct DobleBandeja { bool activo = false; };
    struct CargarDeckB { std::filesystem::path ruta; std::uint64_t indice = 0; std::int64_t pista_id = 0; };
    struct TransporteDeckB { std::optional<double> segundos; TextoEstatico accion; };
    struct Crossfader { float valor = 0.0f; };
    struct FaderCanal { float valor = 1.0f; std::uint8_t deck = 0; };
    struct FiltroLowSwap { bool activo = false; };
    struct IsoladorDeck { float graves = 0.0f; float medios = 0.0f; float agudos = 0.0f; std::uint8_t deck = 0; };
    struct PitchDeck { float porcentaje = 0.0f; std::uint8_t deck = 0; };
    struct KeylockDeck { bool activo = false; std::uint8_t deck = 0; };
    struct FiltroFxDeck { float valor = 0.0f; std::uint8_t deck = 0; };
    struct LoopDeck { TextoCompartido accion; std::uint8_t deck = 0; };
    struct CueDeck { std::uint8_t deck = 0; };
    // Locuciones: estéreo intercalado a la tasa del dispositivo.
    struct ReproducirLocucion { std::vector<float> muestras; };
    struct DetenerLocucion {};
    struct DuckingManual { bool activo = false; };
    // Sala y espacialidad.
    struct TopologiaSala { float vol_zona_b = 1.0f; std::uint8_t modo = 0; };
    struct ModoEspacial { std::uint8_t modo = 0; };
    struct ParametrosEspaciales { float angulo = 0.0f; float distancia = 0.0f; float gamma = 0.0f; };
    // Pre-escucha (cue/PFL).
    struct CuePfl {
        std::optional<double> segundos;
        std::optional<std::filesystem::path> ruta;
        TextoCompartido accion;
        std::int64_t pista_id = 0;
    };
    struct ConfigurarCue { float volumen = 1.0f; float mezcla = 0.5f; std::uint8_t modo = 0; };

    using Variante = std::variant<
        Reproducir, Pausar, Detener, Siguiente, Anterior, Posicionar, CargarDeckA, BandaEq,
        ConmutarKaraoke, FxVocal, ProcesarDigicom, SalidaMovil, ModoExclusivo, FrecuenciaMuestreo,
        Volumen, FiltroSubsonico, Dither, ConvolucionIr, RecintoFdn, ModoResampling, DobleBandeja,
        CargarDeckB, TransporteDeckB, Crossfader, FaderCanal, FiltroLowSwap, IsoladorDeck, PitchDeck,
        KeylockDeck, FiltroFxDeck, LoopDeck, CueDeck, ReproducirLocucion, DetenerLocucion,
        DuckingManual, TopologiaSala, ModoEspacial, ParametrosEspaciales, CuePfl, ConfigurarCue>;

    Variante v;

    ComandoMotor() = default;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, ComandoMotor>>>
    ComandoMotor(T&& variante) : v(std::forward<T>(variante)) {}

    template <class T> bool es() const { return std::holds_alternative<T>(v); }
    template <class T> T& como() { return std::get<T>(v); }
    template <class T> const T& como() const { return std::get<T>(v); }

    static TextoCompartido texto(std::string s) { return TextoCompartido(std::move(s)); }
};

static_assert(std::variant_size_v<ComandoMotor::Variante> == 40);

// ---------------------------------------------------------------------------
// Despertador compartido: quien envía avisa, el hilo que recibe puede dormir
// hasta el aviso o hasta un plazo corto. Sin cerrojos.
class Despertador {
public:
    void avisar() { sem_.signal(); }
    // Espera un aviso como mucho `plazo`; true si llegó uno.
    bool esperar(std::chrono::microseconds plazo) { return sem_.wait(plazo.count()); }

private:
    moodycamel::LightweightSemaphore sem_{0, 0};
};

// Buzón sin límite de muchos emisores y un receptor, sin cerrojos: enviar no
// espera nunca; el receptor lo vacía sin esperar entre bloques o duerme en su
// despertador. Los mensajes de un mismo emisor llegan en el orden enviado.
// Varios buzones pueden compartir despertador (el motor duerme en uno solo).
template <class T>
class BuzonMotor {
public:
    explicit BuzonMotor(std::shared_ptr<Despertador> despertador = std::make_shared<Despertador>())
        : despertador_(std::move(despertador)) {}

    // Nunca espera. false (y el mensaje se suelta) si el buzón está cerrado.
    bool enviar(T mensaje) {
        if (cerrado_.load(std::memory_order_acquire)) return false;
        cola_.enqueue(std::move(mensaje));
        despertador_->avisar();
        return true;
    }
    // Sólo el receptor.
    std::optional<T> intentar_recibir() {
        std::optional<T> m;
        if (!cola_.try_dequeue(m)) return std::nullopt;
        return m;
    }
    // Espera un mensaje como mucho `plazo` (para receptores que no son de tiempo real).
    std::optional<T> recibir_durante(std::chrono::microseconds plazo) {
        if (auto m = intentar_recibir()) return m;
        despertador_->esperar(plazo);
        return intentar_recibir();
    }
    // Despierta al receptor sin mensaje (p. ej. tras cambiar una bandera compartida).
    void despertar() { despertador_->avisar(); }
    // Cerrar: los envíos siguientes se sueltan; el receptor aún vacía lo pendiente.
    void cerrar() {
        cerrado_.store(true, std::memory_order_release);
        despertador_->avisar();
    }
    bool cerrado() const { return cerrado_.load(std::memory_order_acquire); }
    std::size_t pendientes_aprox() const { return cola_.size_approx(); }
    const std::shared_ptr<Despertador>& despertador() const { return despertador_; }

private:
    moodycamel::ConcurrentQueue<T> cola_;
    std::shared_ptr<Despertador> despertador_;
    std::atomic<bool> cerrado_{false};
};

// El canal de mensajes del motor: se comparte con std::shared_ptr entre el
// ejecutor, los trabajadores de biblioteca y el hilo del motor.
using CanalMotor = BuzonMotor<ComandoMotor>;

inline std::shared_ptr<CanalMotor> crear_canal_motor() { return std::make_shared<CanalMotor>(); }

}  // namespace ridazer::mensajes
