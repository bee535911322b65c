#pragma once
// Gobernador de carga: mide cada pasada del ejecutor de la interfaz y, con la
// edad de la última orden del usuario, reescribe el nivel de carga del proceso
// ACTIVIDAD_RECIENTE (0 a 3) tras cada pasada. El latido aclara el analizador y
// el pulso de telemetría cuando la interfaz va cargada; los trabajos de fondo
// se retiran mientras el nivel esté entre 1 y 3.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace ridazer::nucleo {

// Las cuatro celdas de CeldasBucleUi que escribe el gobernador.
struct ContadoresEjecucion {
    std::atomic<std::uint64_t>& llamadas;   // +1 por pasada
    std::atomic<std::uint64_t>& ultimo_us;  // duración de la última pasada
    std::atomic<std::uint32_t>& lentas;     // +1 por pasada de 501 µs o más
    std::atomic<std::uint64_t>& contador;   // +1 por pasada
};

// Umbrales (µs). Con la suma s = 3 × promedio + t: s ≥ 48 004 es un promedio de
// al menos 12 001 µs; s > 26 003, uno de al menos 6 501 µs.
inline constexpr std::uint64_t PASADA_LENTA_US = 501;
inline constexpr std::uint64_t PASADA_SOBRECARGA_US = 14'500;
inline constexpr std::uint64_t SUMA_SOBRECARGA = 48'004;
inline constexpr std::uint64_t PASADA_CARGADA_US = 8'000;
inline constexpr std::uint64_t SUMA_CARGADA = 26'003;
inline constexpr std::uint64_t ACTIVIDAD_RECIENTE_MS = 2'500;

struct GobernadorCarga {
    std::shared_ptr<std::atomic<std::uint64_t>> promedio_us;  // media móvil, 800 al crear
    std::shared_ptr<std::atomic<std::uint32_t>> sobrecargas;  // pasadas que acabaron en nivel 3
    std::shared_ptr<std::atomic<std::uint64_t>> ticks;        // pasadas; la cadencia del latido lo lee

    // Al final de cada pasada completa de manejar_evento_ui, con el instante en
    // que empezó. Sólo en el hilo de la interfaz. Devuelve el nivel escrito.
    std::uint8_t actualizar(std::chrono::steady_clock::time_point inicio_pasada,
                            ContadoresEjecucion celdas);

    // El mismo cálculo con la duración de la pasada en µs y el reloj de pared en
    // ms desde la época (nada si marca antes de 1970).
    std::uint8_t actualizar_con(std::uint64_t t_us, std::optional<std::uint64_t> ahora_ms,
                                ContadoresEjecucion celdas);
};

// Pone ACTIVIDAD_RECIENTE a 0 y crea las celdas con sus valores iniciales.
GobernadorCarga crear_gobernador_carga();

}  // namespace ridazer::nucleo
