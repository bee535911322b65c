#pragma once
// Anillo de muestras f32 intercaladas entre exactamente un hilo productor y un
// hilo consumidor, sin cerrojos, llamadas al sistema ni reservas en ninguno de
// los dos lados. Los contadores sólo crecen; la ranura de un contador c es
// c & mascara. Una ranura queda siempre libre: un anillo lleno guarda
// capacidad − 1 muestras.
//
// Además, las tres funciones de datos de los streams que viven al otro lado
// de los anillos (salida principal, salida cue, entrada de micrófono), escritas
// como funciones puras sobre el búfer del dispositivo: la capa de dispositivos
// sólo las llama desde su hilo de stream.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace ridazer::motor {

// Estado compartido por los dos extremos. Cada contador en su propia línea de
// caché para que productor y consumidor nunca escriban la misma.
struct AnilloLockFree {
    explicit AnilloLockFree(std::uint64_t capacidad_potencia_de_dos);

    // Total de muestras escritas; sólo el productor lo guarda.
    alignas(64) std::atomic<std::uint64_t> escritura{0};
    // Total de muestras leídas; sólo el consumidor lo guarda.
    alignas(64) std::atomic<std::uint64_t> lectura{0};
    // Descartar hasta aquí: lo publica el productor en `vaciar` y el consumidor
    // lo aplica antes de su siguiente copia. Nunca pasa de `escritura`.
    alignas(64) std::atomic<std::uint64_t> descarte{0};
    // Frecuencia a la que el productor escribe lo encolado (0: sin marcar; el
    // consumidor lo entrega a cualquier frecuencia). Un stream de otra
    // frecuencia no consume: da silencio hasta que el productor cambie.
    std::atomic<std::uint32_t> tasa{0};
    alignas(64) const std::uint64_t capacidad;
    const std::uint64_t mascara;
    const std::unique_ptr<float[]> muestras;  // a cero al crearse
};

class ProductorAnillo {
public:
    explicit ProductorAnillo(std::shared_ptr<AnilloLockFree> anillo) : anillo_(std::move(anillo)) {}

    // Escribe tantas muestras iniciales como quepan y devuelve cuántas; el
    // resto se pierde. Nunca espera.
    std::size_t empujar(std::span<const float> muestras);
    // Cuántas muestras podría escribir ahora un empujar.
    std::uint64_t libres() const;
    // Cuántas de las empujadas aún no entregó el consumidor (descarte aplicado).
    std::uint64_t pendientes() const;
    // Descarta todo lo encolado hasta ahora: el siguiente extraer del consumidor
    // empieza por lo que se empuje después. Seguro aunque el consumidor esté
    // dentro de extraer en ese momento.
    void vaciar();
    // Marca la frecuencia de lo que se empuje a partir de ahora.
    void marcar_tasa(std::uint32_t hz);
    // Cambio de frecuencia: descarta lo encolado a la anterior y marca la
    // nueva; ningún consumidor entrega ya una muestra de la anterior.
    void cambiar_tasa(std::uint32_t hz);
    std::uint64_t capacidad() const { return anillo_->capacidad; }

private:
    std::shared_ptr<AnilloLockFree> anillo_;
};

class ConsumidorAnillo {
public:
    explicit ConsumidorAnillo(std::shared_ptr<AnilloLockFree> anillo) : anillo_(std::move(anillo)) {}

    // Copia las muestras encoladas que quepan, las más antiguas primero, y
    // devuelve cuántas; el llamador rellena el resto. Nunca espera.
    std::size_t extraer(std::span<float> destino);
    // La muestra más antigua, o nada si el anillo está vacío.
    std::optional<float> extraer_una();
    // Muestras que un extraer entregaría ahora (descarte ya aplicado).
    std::uint64_t disponibles() const;
    std::uint64_t capacidad() const { return anillo_->capacidad; }
    // ¿Se puede entregar lo encolado a un stream de `hz`? (sí con cualquiera
    // si el productor no marcó frecuencia o `hz` es 0)
    bool sirve_a(std::uint32_t hz) const;

private:
    std::uint64_t inicio_lectura();
    std::shared_ptr<AnilloLockFree> anillo_;
};

// Capacidad efectiva: la menor potencia de dos ≥ lo pedido, nunca menos de 1.024.
std::uint64_t capacidad_anillo(std::uint64_t capacidad_pedida);

// Crea un anillo con los dos extremos (cada uno sostiene el anillo compartido).
std::pair<ProductorAnillo, ConsumidorAnillo> crear_anillo_lockfree(std::uint64_t capacidad_pedida);

// ---------------------------------------------------------------------------
// Toma visual: las 1.024 muestras de salida más recientes (512 tramas estéreo
// intercaladas), ya recortadas, escritas por la función de la salida principal
// con un intento de cerrojo y leídas por el analizador del hilo de la interfaz.
inline constexpr std::size_t MUESTRAS_TOMA_VISUAL = 1024;

struct TomaVisual {
    std::mutex cerrojo;
    std::array<float, MUESTRAS_TOMA_VISUAL> muestras{};
};

// Actualiza la toma con un búfer de salida (sin esperar: false si el cerrojo
// estaba ocupado y no se tocó).
bool refrescar_toma_visual(TomaVisual& toma, std::span<const float> salida);
// Copia la toma sin esperar (para el analizador): false si estaba ocupada.
bool copiar_toma_visual(TomaVisual& toma, std::span<float, MUESTRAS_TOMA_VISUAL> destino);

// ---------------------------------------------------------------------------
// Funciones de datos de los streams (todas con muestras f32 intercaladas).

// Entrada de micrófono: empuja todo el búfer capturado; lo que no cabe se pierde.
void callback_entrada_anillo(ProductorAnillo& productor, std::span<const float> entrada);

// Salida cue/pre-escucha: extrae, rellena con ceros y recorta a [−1, 1]. Un
// stream de `tasa` distinta de la del productor da silencio sin consumir.
void callback_salida_secundaria(ConsumidorAnillo& consumidor, std::span<float> salida, std::uint32_t tasa = 0);

// Estado de la función de la salida principal. `blindar` (puede estar vacío)
// se llama una sola vez, en la primera llamada, desde el hilo del stream: ahí
// la capa de dispositivos fija el núcleo `pcore_dac` y la prioridad del hilo
// con la etiqueta "Consumidor DAC / WASAPI", y guarda en su propio cierre lo
// que deba durar mientras viva este estado.
struct EstadoCallbackDac {
    std::shared_ptr<ConsumidorAnillo> consumidor;
    std::shared_ptr<TomaVisual> toma_visual;
    std::uint64_t pcore_dac = 0;
    std::function<void(std::uint64_t pcore_dac)> blindar;
    bool blindado = false;
    std::uint32_t tasa = 0;  // la del stream (0: entrega a cualquier frecuencia)
};

// Salida principal: blindaje en la primera llamada; extrae (sólo si lo
// encolado es de la frecuencia del stream), rellena con ceros, recorta a
// [−1, 1] y refresca la toma visual si su cerrojo está libre.
void callback_dac_anillo(EstadoCallbackDac& estado, std::span<float> salida);

}  // namespace ridazer::motor
