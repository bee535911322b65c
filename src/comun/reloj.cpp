/*
 * Reads the wall clock as milliseconds or whole seconds since the Unix epoch, clamping times
 * before it to 0. A separate steady-clock reading serves for intervals, because it does not jump
 * when the wall clock is changed.
 */
#include "comun/reloj.h"

#include <chrono>

namespace ridazer::comun {

std::uint64_t ms_desde_epoca() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::int64_t segundos_desde_epoca() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    return s < 0 ? 0 : s;
}

// The epoch of steady_clock is unspecified, so only the difference between two readings carries
// meaning.
std::uint64_t ms_monotonos() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace ridazer::comun
