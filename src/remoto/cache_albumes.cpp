/*
 * Keeps a single cached albums response, guarded by one mutex, together with a generation counter.
 * A read marks the cache as created and returns the text only when the stored album count matches
 * and is nonzero. An invalidation raises the generation and drops the text. A save stores only if
 * the generation is still the one the caller read before building.
 */
#include "remoto/cache_albumes.h"

#include <atomic>
#include <mutex>

namespace ridazer::remoto {
namespace {

struct CacheRespuestaAlbumes {
    std::mutex mutex;
    std::uint64_t total_albumes_cache = 0;
    RespuestaGuardada texto_cache;
};

CacheRespuestaAlbumes CACHE_RESPUESTA_ALBUMES;
std::atomic<bool> CREADA{false};
std::atomic<std::uint64_t> GENERACION{0};

}  // namespace

void invalidar_cache_albumes() {
    // Before the cache is created, only the generation rises and the mutex is never taken.
    if (!CREADA.load(std::memory_order_acquire)) {
        GENERACION.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    // Declared before the lock, so the old text is destroyed after the mutex is released.
    RespuestaGuardada soltado;  // se libera fuera del cerrojo
    std::lock_guard<std::mutex> g(CACHE_RESPUESTA_ALBUMES.mutex);
    GENERACION.fetch_add(1, std::memory_order_acq_rel);
    soltado = std::move(CACHE_RESPUESTA_ALBUMES.texto_cache);
}

std::uint64_t generacion_cache_albumes() { return GENERACION.load(std::memory_order_acquire); }

RespuestaGuardada leer_cache_albumes(std::uint64_t total_albumes) {
    CREADA.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> g(CACHE_RESPUESTA_ALBUMES.mutex);
    const auto& c = CACHE_RESPUESTA_ALBUMES;
    // A response cached with 12 albums and read with 13 gives null.
    if (c.texto_cache && c.total_albumes_cache == total_albumes && total_albumes != 0) return c.texto_cache;
    return nullptr;
}

bool guardar_cache_albumes(std::uint64_t generacion, std::uint64_t total_albumes, RespuestaGuardada texto) {
    if (total_albumes == 0 || !texto) return false;
    RespuestaGuardada anterior;
    std::lock_guard<std::mutex> g(CACHE_RESPUESTA_ALBUMES.mutex);
    // This is compared under the same mutex that an invalidation after creation holds while
    // raising the generation.
    if (GENERACION.load(std::memory_order_acquire) != generacion) return false;
    anterior = std::move(CACHE_RESPUESTA_ALBUMES.texto_cache);
    CACHE_RESPUESTA_ALBUMES.total_albumes_cache = total_albumes;
    CACHE_RESPUESTA_ALBUMES.texto_cache = std::move(texto);
    return true;
}

bool cache_albumes_creada() { return CREADA.load(std::memory_order_acquire); }

}  // namespace ridazer::remoto
