// Almacén de muestras por trozos: sólo se añade, el lector no toma cerrojos.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "motor/precarga_ram/precarga_ram.h"

namespace ridazer::motor {

namespace {
// Keeps a track's decoded samples in chunks of 2^19 floats (2 MiB) that are only ever added and
// never moved. The writer asks `hueco` for room in the current chunk, and `preparar_trozo` takes a
// chunk from a small process-wide pool or maps a fresh one. `publicar` then makes the new count
// visible. Readers load the published count with acquire, then the current chunk index, so every
// chunk they touch is already in place. The index doubles when full, and older indices stay alive
// so a reader holding one never sees freed memory.
constexpr std::size_t BYTES_TROZO = MuestrasEnRam::MUESTRAS_TROZO * sizeof(float);

// Un trozo alineado a su tamaño (2 MiB) y marcado para páginas grandes: una
// sola falta de página por trozo en lugar de 512, que es lo que más cuesta al
// llenar cientos de MiB. nullptr si no hay memoria.
float* reservar_trozo() {
    // Maps twice the chunk size so an aligned 2 MiB stretch surely fits inside; the spare head and
    // tail are unmapped below. Example: a mapping that starts 1 MiB past a boundary is rounded up
    // by 1 MiB, which drops a 1 MiB head and the 1 MiB tail beyond the aligned chunk.
    void* p = ::mmap(nullptr, 2 * BYTES_TROZO, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto inicio = reinterpret_cast<std::uintptr_t>(p);
    // Rounds up to the next multiple of BYTES_TROZO, a power of two, by adding size−1 and clearing
    // the low bits. An already aligned start stays put, and the head unmap is skipped.
    auto alineado = (inicio + BYTES_TROZO - 1) & ~(std::uintptr_t{BYTES_TROZO} - 1);
    if (alineado > inicio) ::munmap(p, alineado - inicio);
    const std::uintptr_t fin = inicio + 2 * BYTES_TROZO, fin_trozo = alineado + BYTES_TROZO;
    // With an aligned start the whole second 2 MiB is the tail. The madvise result is ignored,
    // because the chunk is usable with normal pages too.
    if (fin > fin_trozo) ::munmap(reinterpret_cast<void*>(fin_trozo), fin - fin_trozo);
    (void)::madvise(reinterpret_cast<void*>(alineado), BYTES_TROZO, MADV_HUGEPAGE);
    return reinterpret_cast<float*>(alineado);
}

// Trozos libres de pistas ya soltadas, para la siguiente: memoria que el
// sistema ya tiene dada y mapeada, que se llena mucho más deprisa que memoria
// nueva. Una reserva pequeña; lo que sobra se devuelve al sistema.
// Nunca se destruye: un hilo de fondo puede soltar su pista mientras el
// proceso ya está terminando.
constexpr std::size_t TROZOS_EN_RESERVA = 32;  // 64 MiB
// A pool of freed chunks shared by every store in the process; `m` guards `libres` in both
// `tomar_trozo` and `LiberarTrozo`.
struct ReservaTrozos {
    std::mutex m;
    std::vector<float*> libres;
    ReservaTrozos() { libres.reserve(TROZOS_EN_RESERVA); }  // devolver un trozo nunca reserva memoria
};
ReservaTrozos& reserva() {
    // Allocated on first use through thread-safe static initialisation and never deleted, so it
    // outlives static destructors.
    static ReservaTrozos* r = new ReservaTrozos();
    return *r;
}

// Prefers a pooled chunk, taking the last one returned first, and only maps new memory when the
// pool is empty. A pooled chunk still holds the samples of its previous track, which readers never
// see because they stop at the published count.
float* tomar_trozo() {
    {
        ReservaTrozos& r = reserva();
        std::lock_guard<std::mutex> g(r.m);
        auto& v = r.libres;
        if (!v.empty()) {
            float* p = v.back();
            v.pop_back();
            return p;
        }
    }
    // The lock is already released here, so a slow mmap does not hold up threads returning chunks.
    return reservar_trozo();
}

// Chunks needed to hold `muestras`, rounded up: 0 gives 0, 524288 gives 1, and 524289 gives 2.
std::size_t trozos_para(std::uint64_t muestras) {
    return static_cast<std::size_t>((muestras + MuestrasEnRam::MUESTRAS_TROZO - 1) >> MuestrasEnRam::BITS_TROZO);
}
}  // namespace

std::uint64_t limite_muestras_por_pista() {
    // Computed once per process; later calls return the cached value.
    static const std::uint64_t limite = [] {
        const long paginas = ::sysconf(_SC_PHYS_PAGES), tam = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t fisica = paginas > 0 && tam > 0 ? std::uint64_t(paginas) * std::uint64_t(tam) : 0;
        // Takes 40 % of physical bytes divided by four bytes per float, with a floor of 2^28
        // samples, forced even so a stereo pair is never split. Example: 16 GiB gives 17179869184
        // / 10 * 4 / 4 = 1717986918 samples. If sysconf fails, physical memory counts as 0 and the
        // floor applies.
        return std::max<std::uint64_t>(std::uint64_t{1} << 28, fisica / 10 * 4 / sizeof(float)) & ~std::uint64_t{1};
    }();
    return limite;
}

MuestrasEnRam::MuestrasEnRam(std::uint64_t reserva_muestras, std::uint64_t limite) {
    // A limit of 0 means the process-wide cap, and any limit has its low bit cleared.
    limite_ = (limite == 0 ? limite_muestras_por_pista() : limite) & ~std::uint64_t{1};
    reserva_inicial_ = std::min({reserva_muestras, RESERVA_MAXIMA, limite_});
    auto indice = std::make_unique<Indice>();
    // The index gets at least four slots. With a reservation of 0 that means 4 chunks, and
    // reserva_inicial_ then becomes 4 << 19 = 2097152 samples, the rounded-up capacity rather than
    // the request.
    indice->capacidad = std::max<std::size_t>(trozos_para(reserva_inicial_), 4);
    indice->trozos = std::make_unique<std::atomic<float*>[]>(indice->capacidad);
    for (std::size_t k = 0; k < indice->capacidad; ++k) indice->trozos[k].store(nullptr, std::memory_order_relaxed);
    reserva_inicial_ = std::uint64_t{indice->capacidad} << BITS_TROZO;
    // Published with release before the writer adds any chunk; ownership stays in indices_.
    indice_.store(indice.get(), std::memory_order_release);
    indices_.push_back(std::move(indice));
}

MuestrasEnRam::~MuestrasEnRam() = default;

// Deleter of each chunk in memoria_. It returns the chunk to the pool while the pool holds fewer
// than 32, and otherwise unmaps it after the lock is dropped. A null pointer is ignored.
void MuestrasEnRam::LiberarTrozo::operator()(float* p) const noexcept {
    if (!p) return;
    {
        ReservaTrozos& r = reserva();
        std::lock_guard<std::mutex> g(r.m);
        auto& v = r.libres;
        if (v.size() < TROZOS_EN_RESERVA) {
            // This push cannot allocate, because the pool vector reserved its 32 slots up front.
            v.push_back(p);
            return;
        }
    }
    ::munmap(p, BYTES_TROZO);
}

// Reads the published count first and only then the index, so each chunk pointer it follows was
// stored before that count was published. It copies in pieces that stop at chunk ends. Example:
// desde = 524286 and n = 4 copies 2 samples from the end of chunk 0 and 2 from the start of chunk
// 1.
std::size_t MuestrasEnRam::copiar(std::uint64_t desde, float* destino, std::size_t n) const noexcept {
    const std::uint64_t hay = decodificadas();
    if (desde >= hay || n == 0) return 0;
    const std::size_t total = static_cast<std::size_t>(std::min<std::uint64_t>(n, hay - desde));
    const Indice* ind = indice_.load(std::memory_order_acquire);
    std::size_t hechas = 0;
    while (hechas < total) {
        const std::uint64_t i = desde + hechas;
        const float* p = ind->trozos[i >> BITS_TROZO].load(std::memory_order_relaxed);
        const std::size_t dentro = static_cast<std::size_t>(i & (MUESTRAS_TROZO - 1));
        const std::size_t cuantas = std::min(total - hechas, MUESTRAS_TROZO - dentro);
        std::memcpy(destino + hechas, p + dentro, cuantas * sizeof(float));
        hechas += cuantas;
    }
    return total;
}

bool MuestrasEnRam::preparar_trozo(std::uint64_t k) {
    // An existing chunk is used as is; only the first write into a new chunk reaches the
    // allocation below.
    if (k < trozos_creados_) return true;
    Indice* ind = indices_.back().get();
    if (k >= ind->capacidad) {
        // El índice crece al doble; el anterior sigue vivo para quien lo esté leyendo.
        auto nuevo = std::make_unique<Indice>();
        // Doubling turns capacity 4 into 8: slots 0–3 copy the old pointers and slots 4–7 start
        // null.
        nuevo->capacidad = ind->capacidad * 2;
        nuevo->trozos = std::make_unique<std::atomic<float*>[]>(nuevo->capacidad);
        for (std::size_t j = 0; j < nuevo->capacidad; ++j)
            nuevo->trozos[j].store(j < ind->capacidad ? ind->trozos[j].load(std::memory_order_relaxed) : nullptr,
                                   std::memory_order_relaxed);
        // The new index is swapped in before the new chunk is stored into it. This is fine because
        // readers never look past the published count.
        indice_.store(nuevo.get(), std::memory_order_release);
        indices_.push_back(std::move(nuevo));
        ind = indices_.back().get();
    }
    // Reserving the slot before taking the chunk means emplace_back cannot throw afterwards and
    // lose the chunk. If the reserve itself throws, nothing has been taken yet.
    memoria_.reserve(memoria_.size() + 1);
    float* nuevo = tomar_trozo();
    // On failure trozos_creados_ stays unchanged, so the next call retries the same k.
    if (!nuevo) return false;
    memoria_.emplace_back(nuevo);
    ind->trozos[k].store(nuevo, std::memory_order_relaxed);
    trozos_creados_ = k + 1;
    return true;
}

std::span<float> MuestrasEnRam::hueco() {
    // At the limit the span is empty, which `anexar` treats the same as running out of memory.
    if (escritas_ >= limite_) return {};
    const std::uint64_t k = escritas_ >> BITS_TROZO;
    // When growing the index or memoria_ fails, the bad_alloc becomes an empty span, just like a
    // failed mmap.
    try {
        if (!preparar_trozo(k)) return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    const std::size_t dentro = static_cast<std::size_t>(escritas_ & (MUESTRAS_TROZO - 1));
    float* p = indices_.back()->trozos[k].load(std::memory_order_relaxed);
    // The span runs to the end of the current chunk or to the limit, whichever comes first.
    // Example: escritas_ = 3·524288 + 100 gives chunk 3, offset 100, and at most 524188 samples.
    return {p + dentro, static_cast<std::size_t>(std::min<std::uint64_t>(MUESTRAS_TROZO - dentro, limite_ - escritas_))};
}

// Fills chunk by chunk through hueco and avanzar, and publishes only at the end or when space runs
// out. When space runs out, whatever was copied is still published before returning false.
bool MuestrasEnRam::anexar(const float* datos, std::size_t n) {
    while (n > 0) {
        std::span<float> h = hueco();
        if (h.empty()) {
            publicar();
            return false;
        }
        std::size_t c = std::min(n, h.size());
        std::memcpy(h.data(), datos, c * sizeof(float));
        avanzar(c);
        datos += c;
        n -= c;
    }
    publicar();
    return true;
}

void MuestrasEnRam::marcar_completa() noexcept {
    // Publishing before setting the flag means a reader that sees completa also sees the final
    // count.
    publicar();
    completa_.store(true, std::memory_order_release);
}

bool MuestrasEnRam::esperar_completa(std::chrono::milliseconds plazo) const {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    // Polls every millisecond. A store that is already complete returns true even with a zero
    // timeout.
    while (!completa()) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ridazer::motor
