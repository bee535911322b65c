#pragma once
// EstadoTelemetria: el registro vivo de estado que publica "/api/telemetria".
// Lo escriben el latido de la interfaz (casi todo, cada ~16 ms), el arranque
// del servidor y la sonda de red (los campos de red); lo leen los trabajadores
// HTTP. Los escalares son atómicos (orden relajado: un lector puede mezclar
// campos de dos latidos seguidos); la onda y el espectro se toman con intentos
// de cerrojo por ambos lados, así el hilo de la interfaz nunca espera a un
// cliente; cada texto tiene su propio mutex.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace ridazer::remoto {

// Texto protegido por su propio mutex.
class TextoCompartido {
public:
    explicit TextoCompartido(std::string inicial = {}) : valor_(std::move(inicial)) {}
    std::string leer() const {
        std::lock_guard<std::mutex> g(m_);
        return valor_;
    }
    void escribir(std::string v) {
        std::lock_guard<std::mutex> g(m_);
        valor_ = std::move(v);
    }

private:
    mutable std::mutex m_;
    std::string valor_;
};

inline constexpr std::size_t PUNTOS_ONDA = 512;
inline constexpr std::size_t BANDAS_ESPECTRO = 48;

struct EstadoTelemetria {
    // Red (sonda y arranque del servidor).
    TextoCompartido ip_tailscale{""};
    TextoCompartido ip_lan{"127.0.0.1"};
    TextoCompartido tipo_vpn{"Ninguna"};
    TextoCompartido magic_dns{"ridazer"};

    std::atomic<std::uint64_t> pcore_audio{4};
    std::atomic<std::uint64_t> pcore_dac{6};
    std::atomic<std::int64_t> pista_id{0};
    std::atomic<std::int64_t> cue_pista_id{-1};

    // Niveles lineales (1 = fondo de escala) y tiempos en segundos.
    std::atomic<float> pico_l{0.0f}, pico_r{0.0f};
    std::atomic<float> graves{0.0f}, medios{0.0f}, agudos{0.0f};
    std::atomic<float> tiempo{0.0f}, duracion{0.0f};
    std::atomic<float> ducking_factor{1.0f};
    std::atomic<float> deck_b_tiempo{0.0f}, deck_b_duracion{0.0f};
    std::atomic<float> crossfader{0.5f};
    std::atomic<float> correlacion_fase{1.0f};
    std::atomic<float> iacc{0.0f};
    std::atomic<float> asw{0.0f};
    std::atomic<float> cue_tiempo{0.0f}, cue_duracion{0.0f};

    std::atomic<std::uint32_t> dac_sr{44100};
    std::atomic<std::uint32_t> dac_bits{32};

    std::atomic<bool> bit_perfect{true};
    std::atomic<bool> modo_exclusivo{true};
    std::atomic<bool> tailscale_activo{false};
    std::atomic<bool> locucion_activa{false};
    std::atomic<bool> modo_doble_bandeja{false};
    std::atomic<bool> deck_b_cargado{false};
    std::atomic<bool> deck_b_reproduciendo{false};
    std::atomic<bool> fin_de_pista{false};
    std::atomic<bool> reproduciendo{false};  // deck A
    std::atomic<bool> es_lossy{false};
    std::atomic<bool> cue_activo{false};

    std::atomic<std::uint8_t> topologia_sala{0};
    std::atomic<std::uint8_t> modo_inmersivo{0};  // el modo espacial del motor
    std::atomic<std::uint8_t> modo_ruteo_cue{0};

    // Traza del osciloscopio y niveles de las 48 bandas Bark, cada una con su cerrojo.
    std::mutex cerrojo_onda;
    std::array<float, PUNTOS_ONDA> onda{};
    std::mutex cerrojo_espectro;
    std::array<float, BANDAS_ESPECTRO> espectro{};
};

std::shared_ptr<EstadoTelemetria> crear_estado_telemetria();

// Traza de 512 puntos desde un bloque de muestras de salida (menos de 512: nada
// cambia). A más de 88,2 kHz toma una de cada 2 o 4 muestras; si el bloque da
// para más de una ventana y tiene señal, la traza empieza en el primer cruce
// ascendente por cero tras una bajada del umbral. Con la onda ocupada, no hace nada.
void capturar_osciloscopio(EstadoTelemetria& estado, std::span<const float> muestras);

// Copia los 48 niveles al espectro si su cerrojo está libre; si no, nada.
void copiar_espectro(EstadoTelemetria& estado, std::span<const float, BANDAS_ESPECTRO> niveles);

// El cuerpo de "/api/telemetria": un objeto de una línea con 44 miembros en
// orden fijo ("clave": valor, separados por ", "). `mensajes` es el arreglo
// JSON de los avisos ya vaciados. Los números no finitos se escriben null.
std::string texto_telemetria(EstadoTelemetria& estado, std::uint64_t indice_pista, std::string_view mensajes);

// La ruta "/api/telemetria" (api_telemetria) está declarada con las demás en
// manejadores_rutas.h: lee el registro, vacía los avisos pendientes y contesta.

}  // namespace ridazer::remoto
