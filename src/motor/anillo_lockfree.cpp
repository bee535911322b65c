/*
 * Implements the single-producer, single-consumer ring and the stream callbacks around it. Each
 * side advances only its own ever-growing counter with a release store, and the other side reads
 * it with an acquire load, so copied samples are visible before the counter that covers them. A
 * discard mark set by the producer is applied lazily: the consumer jumps its read counter forward
 * at its next read. The callbacks pull from the ring, zero-fill the rest and clip. The main output
 * also mirrors its last 1,024 samples into the visual snapshot under a try-lock.
 */
#include "motor/anillo_lockfree.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ridazer::motor {

namespace {

constexpr std::uint64_t CAPACIDAD_MINIMA = 1024;

// Copia n muestras desde `origen` a partir de la ranura `inicio`, con a lo sumo un salto.
void copiar_hacia_anillo(float* anillo, std::uint64_t capacidad, std::uint64_t inicio,
                         const float* origen, std::size_t n) {
    // Splits the copy at the wrap. With capacity 1,024, start slot 1,000 and 50 samples, 24 go to
    // slots 1,000..1,023 and 26 to slots 0..25. n must not exceed the capacity.
    const std::uint64_t primero = capacidad - inicio;
    if (n <= primero) {
        std::memcpy(anillo + inicio, origen, n * sizeof(float));
    } else {
        std::memcpy(anillo + inicio, origen, primero * sizeof(float));
        std::memcpy(anillo, origen + primero, (n - primero) * sizeof(float));
    }
}

// Mirror of copiar_hacia_anillo, reading with the same split.
void copiar_desde_anillo(const float* anillo, std::uint64_t capacidad, std::uint64_t inicio,
                         float* destino, std::size_t n) {
    const std::uint64_t primero = capacidad - inicio;
    if (n <= primero) {
        std::memcpy(destino, anillo + inicio, n * sizeof(float));
    } else {
        std::memcpy(destino, anillo + inicio, primero * sizeof(float));
        std::memcpy(destino + primero, anillo, (n - primero) * sizeof(float));
    }
}

inline float recortar(float v) {
    // NaN pasa a 0 para no mandar basura al dispositivo.
    if (!(v >= -1.0f)) return v != v ? 0.0f : -1.0f;
    return v > 1.0f ? 1.0f : v;
}

}  // namespace

// mascara works as a modulus only because the capacity is a power of two, which capacidad_anillo
// provides. The () zero-fills the samples.
AnilloLockFree::AnilloLockFree(std::uint64_t cap)
    : capacidad(cap), mascara(cap - 1), muestras(new float[cap]()) {}

std::uint64_t capacidad_anillo(std::uint64_t pedida) {
    // For example, 0 → 1,024, 1,000 → 1,024 and 1,500 → 2,048.
    if (pedida <= CAPACIDAD_MINIMA) return CAPACIDAD_MINIMA;
    return std::bit_ceil(pedida);
}

std::pair<ProductorAnillo, ConsumidorAnillo> crear_anillo_lockfree(std::uint64_t capacidad_pedida) {
    auto anillo = std::make_shared<AnilloLockFree>(capacidad_anillo(capacidad_pedida));
    return {ProductorAnillo(anillo), ConsumidorAnillo(anillo)};
}

// --- productor ---------------------------------------------------------------

std::uint64_t ProductorAnillo::libres() const {
    const auto& a = *anillo_;
    const std::uint64_t w = a.escritura.load(std::memory_order_relaxed);
    const std::uint64_t r = a.lectura.load(std::memory_order_acquire);
    // Counted against lectura only, not descarte, so discarded samples hold their slots until the
    // consumer moves past them. For example, capacity 1,024, w 1,500 and r 600 give 900 occupied
    // and 123 free.
    const std::uint64_t ocupadas = w - r;
    return ocupadas + 1 >= a.capacidad ? 0 : a.capacidad - ocupadas - 1;
}

std::uint64_t ProductorAnillo::pendientes() const {
    const auto& a = *anillo_;
    const std::uint64_t w = a.escritura.load(std::memory_order_relaxed);
    // Taking the larger of lectura and descarte makes a pending discard count as already
    // delivered.
    const std::uint64_t r = std::max(a.lectura.load(std::memory_order_acquire),
                                     a.descarte.load(std::memory_order_relaxed));
    return w > r ? w - r : 0;
}

std::size_t ProductorAnillo::empujar(std::span<const float> origen) {
    auto& a = *anillo_;
    const std::uint64_t libre = libres();
    // Only the first n samples are copied; for example, 123 free and 200 offered writes 123.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(libre, origen.size()));
    if (n == 0) return 0;
    const std::uint64_t w = a.escritura.load(std::memory_order_relaxed);
    copiar_hacia_anillo(a.muestras.get(), a.capacidad, w & a.mascara, origen.data(), n);
    // The release store publishes the copied samples before the consumer can see the new count.
    a.escritura.store(w + n, std::memory_order_release);
    return n;
}

void ProductorAnillo::vaciar() {
    // Las ranuras descartadas sólo cuentan como libres cuando el consumidor
    // avanza de verdad su `lectura`: si el consumidor está copiando ahora mismo
    // no se le sobrescribe nada bajo los pies.
    auto& a = *anillo_;
    a.descarte.store(a.escritura.load(std::memory_order_relaxed), std::memory_order_release);
}

void ProductorAnillo::marcar_tasa(std::uint32_t hz) { anillo_->tasa.store(hz, std::memory_order_release); }

void ProductorAnillo::cambiar_tasa(std::uint32_t hz) {
    // Primero el descarte y después la marca: un consumidor que ya ve la
    // frecuencia nueva ve también el descarte.
    vaciar();
    marcar_tasa(hz);
}

// --- consumidor ----------------------------------------------------------------

bool ConsumidorAnillo::sirve_a(std::uint32_t hz) const {
    const std::uint32_t t = anillo_->tasa.load(std::memory_order_acquire);
    // For example, a ring marked 48,000 serves streams of 48,000 or 0, but not 44,100.
    return hz == 0 || t == 0 || t == hz;
}

std::uint64_t ConsumidorAnillo::inicio_lectura() {
    auto& a = *anillo_;
    std::uint64_t r = a.lectura.load(std::memory_order_relaxed);
    const std::uint64_t d = a.descarte.load(std::memory_order_acquire);
    // A pending discard moves lectura forward here, and only at this point do the discarded slots
    // become free to the producer.
    if (d > r) {
        r = d;
        a.lectura.store(r, std::memory_order_release);
    }
    return r;
}

std::uint64_t ConsumidorAnillo::disponibles() const {
    const auto& a = *anillo_;
    const std::uint64_t r = std::max(a.lectura.load(std::memory_order_relaxed),
                                     a.descarte.load(std::memory_order_acquire));
    return a.escritura.load(std::memory_order_acquire) - r;
}

std::size_t ConsumidorAnillo::extraer(std::span<float> destino) {
    auto& a = *anillo_;
    const std::uint64_t r = inicio_lectura();
    // The acquire load pairs with the producer's release, so every sample below w is visible.
    const std::uint64_t w = a.escritura.load(std::memory_order_acquire);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(w - r, destino.size()));
    if (n == 0) return 0;
    copiar_desde_anillo(a.muestras.get(), a.capacidad, r & a.mascara, destino.data(), n);
    // Storing r + n hands those slots back to the producer.
    a.lectura.store(r + n, std::memory_order_release);
    return n;
}

std::optional<float> ConsumidorAnillo::extraer_una() {
    auto& a = *anillo_;
    const std::uint64_t r = inicio_lectura();
    if (a.escritura.load(std::memory_order_acquire) == r) return std::nullopt;
    const float v = a.muestras[r & a.mascara];
    a.lectura.store(r + 1, std::memory_order_release);
    return v;
}

// --- toma visual -------------------------------------------------------------

bool refrescar_toma_visual(TomaVisual& toma, std::span<const float> salida) {
    // Try-lock only: when the reader holds the snapshot, this buffer is skipped rather than waited
    // for.
    std::unique_lock<std::mutex> g(toma.cerrojo, std::try_to_lock);
    if (!g.owns_lock()) return false;
    auto& t = toma.muestras;
    const std::size_t k = salida.size();
    // A buffer of 1,024 or more keeps only its last 1,024 samples. A shorter one shifts the older
    // samples left and appends; for example, 256 new samples keep the newest 768 old ones. memmove
    // is used because source and target overlap.
    if (k >= MUESTRAS_TOMA_VISUAL) {
        std::memcpy(t.data(), salida.data() + (k - MUESTRAS_TOMA_VISUAL), MUESTRAS_TOMA_VISUAL * sizeof(float));
    } else if (k > 0) {
        std::memmove(t.data(), t.data() + k, (MUESTRAS_TOMA_VISUAL - k) * sizeof(float));
        std::memcpy(t.data() + (MUESTRAS_TOMA_VISUAL - k), salida.data(), k * sizeof(float));
    }
    return true;
}

bool copiar_toma_visual(TomaVisual& toma, std::span<float, MUESTRAS_TOMA_VISUAL> destino) {
    std::unique_lock<std::mutex> g(toma.cerrojo, std::try_to_lock);
    if (!g.owns_lock()) return false;
    std::memcpy(destino.data(), toma.muestras.data(), MUESTRAS_TOMA_VISUAL * sizeof(float));
    return true;
}

// --- funciones de datos de los streams ----------------------------------------------

void callback_entrada_anillo(ProductorAnillo& productor, std::span<const float> entrada) {
    productor.empujar(entrada);
}

void callback_salida_secundaria(ConsumidorAnillo& consumidor, std::span<float> salida, std::uint32_t tasa) {
    // A rate mismatch consumes nothing, so the whole buffer is zeroed and the queued samples stay
    // in the ring.
    const std::size_t n = consumidor.sirve_a(tasa) ? consumidor.extraer(salida) : 0;
    std::fill(salida.begin() + static_cast<std::ptrdiff_t>(n), salida.end(), 0.0f);
    // Clipping runs after the zero-fill, over the whole buffer.
    for (float& v : salida) v = recortar(v);
}

void callback_dac_anillo(EstadoCallbackDac& estado, std::span<float> salida) {
    if (!estado.blindado) {
        // blindado is set even when blindar is empty, so the hook is tried only on the first call.
        if (estado.blindar) estado.blindar(estado.pcore_dac);
        estado.blindado = true;
    }
    std::size_t n = 0;
    // With no consumer, n stays 0 and the output is silence.
    if (estado.consumidor && estado.consumidor->sirve_a(estado.tasa)) n = estado.consumidor->extraer(salida);
    std::fill(salida.begin() + static_cast<std::ptrdiff_t>(n), salida.end(), 0.0f);
    for (float& v : salida) v = recortar(v);
    // The snapshot gets the clipped samples; a busy lock just skips this buffer.
    if (estado.toma_visual) refrescar_toma_visual(*estado.toma_visual, salida);
}

}  // namespace ridazer::motor
