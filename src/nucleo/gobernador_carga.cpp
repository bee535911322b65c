/*
 * Computes a load level from 0 to 3 after each UI pass, from the pass duration, a running average
 * and the age of the last user action, and publishes it in mensajes::ACTIVIDAD_RECIENTE.
 * crear_gobernador_carga resets that level and allocates the shared cells. actualizar measures the
 * pass on the steady clock and delegates to actualizar_con, which does the counting and the
 * classification.
 */
#include "nucleo/gobernador_carga.h"

#include "mensajes/actividad.h"

namespace ridazer::nucleo {

namespace {
constexpr auto relajado = std::memory_order_relaxed;

// Returns nothing when the wall clock reads before the epoch; actualizar_con then treats the last
// activity as recent.
std::optional<std::uint64_t> ms_reloj_pared() {
    const auto ahora = std::chrono::system_clock::now();
    if (ahora.time_since_epoch().count() < 0) return std::nullopt;
    return mensajes::sello_actividad_ms(ahora);
}
}  // namespace

GobernadorCarga crear_gobernador_carga() {
    mensajes::ACTIVIDAD_RECIENTE.store(0, relajado);
    GobernadorCarga g;
    g.promedio_us = std::make_shared<std::atomic<std::uint64_t>>(800);
    g.sobrecargas = std::make_shared<std::atomic<std::uint32_t>>(0);
    g.ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
    return g;
}

std::uint8_t GobernadorCarga::actualizar(std::chrono::steady_clock::time_point inicio_pasada,
                                         ContadoresEjecucion celdas) {
    const auto transcurrido = std::chrono::steady_clock::now() - inicio_pasada;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(transcurrido).count();
    // A negative elapsed count is clamped to 0 before the unsigned conversion.
    return actualizar_con(us < 0 ? 0 : static_cast<std::uint64_t>(us), ms_reloj_pared(), celdas);
}

std::uint8_t GobernadorCarga::actualizar_con(std::uint64_t t, std::optional<std::uint64_t> ahora_ms,
                                             ContadoresEjecucion celdas) {
    celdas.llamadas.fetch_add(1, relajado);
    celdas.ultimo_us.store(t, relajado);
    celdas.contador.fetch_add(1, relajado);
    if (t >= PASADA_LENTA_US) celdas.lentas.fetch_add(1, relajado);
    ticks->fetch_add(1, relajado);

    // s is three times the previous average plus this pass, so storing s/4 gives a 3:1 weighted
    // average; e.g. average 800 and t = 1,200 give s = 3,600 and a new average of 900. The
    // thresholds below compare s itself, not the stored average.
    const std::uint64_t s = 3 * promedio_us->load(relajado) + t;
    promedio_us->store(s / 4, relajado);

    std::uint8_t nivel = 0;
    if (t > PASADA_SOBRECARGA_US || s >= SUMA_SOBRECARGA) {
        nivel = 3;
        sobrecargas->fetch_add(1, relajado);
    } else if (t > PASADA_CARGADA_US || s > SUMA_CARGADA) {
        nivel = 2;
    } else {
        const std::uint64_t ultima = mensajes::ULTIMA_ACTIVIDAD_MS.load(relajado);
        if (ultima != 0) {
            // Con el reloj antes de 1970 la actividad cuenta como reciente.
            const bool reciente =
                !ahora_ms || (*ahora_ms > ultima ? *ahora_ms - ultima : 0) < ACTIVIDAD_RECIENTE_MS;
            if (reciente) nivel = 1;
        }
    }
    mensajes::ACTIVIDAD_RECIENTE.store(nivel, relajado);
    return nivel;
}

}  // namespace ridazer::nucleo
