#pragma once
// Tiempo de CPU que lleva gastado un hilo vivo del proceso, para las pruebas
// que comprueban que un hilo duerme cuando no tiene nada que hacer.
#include <pthread.h>
#include <time.h>

#include <chrono>

namespace ridazer::pruebas {

// Nanosegundos de CPU del hilo; cero si el hilo ya no existe.
inline std::chrono::nanoseconds cpu_de_hilo(pthread_t hilo) {
    clockid_t reloj;
    timespec t{};
    if (pthread_getcpuclockid(hilo, &reloj) != 0 || clock_gettime(reloj, &t) != 0) return {};
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace ridazer::pruebas
