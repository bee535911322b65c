#include "motor/consola_tiempo_real.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "comun/hilos.h"
#include "comun/texto_utf8.h"

namespace ridazer::motor {

// Cola acotada de muchos productores (sin cerrojos: cada ranura lleva su
// número de secuencia) y un consumidor a la vez (el cerrojo del consumidor
// sólo lo toman hilos que no son de tiempo real).
struct RanuraConsolaRt {
    std::atomic<std::uint64_t> secuencia{0};
    comun::Flujo flujo = comun::Flujo::Salida;
    std::uint32_t longitud = 0;
    char texto[BYTES_LINEA_TIEMPO_REAL];
};

namespace {

static_assert((LINEAS_TIEMPO_REAL & (LINEAS_TIEMPO_REAL - 1)) == 0);
constexpr std::uint64_t MASCARA = LINEAS_TIEMPO_REAL - 1;

struct ColaConsolaRt {
    ColaConsolaRt() {
        for (std::uint64_t i = 0; i < LINEAS_TIEMPO_REAL; ++i) ranuras[i].secuencia.store(i, std::memory_order_relaxed);
    }
    RanuraConsolaRt ranuras[LINEAS_TIEMPO_REAL];
    alignas(64) std::atomic<std::uint64_t> escritura{0};
    alignas(64) std::atomic<std::uint64_t> perdidas{0};
    alignas(64) std::uint64_t lectura = 0;  // del consumidor, bajo `consumidor`
    std::uint64_t perdidas_avisadas = 0;
    std::mutex consumidor;
    std::atomic<bool> impresor{false};
};

// Se construye con el proceso (antes de que exista ningún hilo de tiempo
// real) y no se destruye nunca: un hilo de tiempo real puede seguir vivo
// mientras el proceso termina.
ColaConsolaRt& cola() {
    static ColaConsolaRt* c = new ColaConsolaRt();
    return *c;
}
[[maybe_unused]] ColaConsolaRt& cola_al_arrancar = cola();

}  // namespace

ReservaLineaRt reservar_linea_rt(comun::Flujo flujo) {
    ColaConsolaRt& c = cola();
    std::uint64_t pos = c.escritura.load(std::memory_order_relaxed);
    for (;;) {
        RanuraConsolaRt& r = c.ranuras[pos & MASCARA];
        const std::uint64_t sec = r.secuencia.load(std::memory_order_acquire);
        const std::int64_t dif = static_cast<std::int64_t>(sec) - static_cast<std::int64_t>(pos);
        if (dif == 0) {
            if (c.escritura.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                r.flujo = flujo;
                return {&r, r.texto, pos};
            }
        } else if (dif < 0) {
            c.perdidas.fetch_add(1, std::memory_order_relaxed);
            return {};
        } else {
            pos = c.escritura.load(std::memory_order_relaxed);
        }
    }
}

void publicar_linea_rt(const ReservaLineaRt& reserva, std::size_t longitud) {
    reserva.ranura->longitud = static_cast<std::uint32_t>(longitud);
    reserva.ranura->secuencia.store(reserva.posicion + 1, std::memory_order_release);
}

std::size_t vaciar_consola_rt() {
    ColaConsolaRt& c = cola();
    std::lock_guard<std::mutex> g(c.consumidor);
    std::size_t impresas = 0;
    for (;;) {
        RanuraConsolaRt& r = c.ranuras[c.lectura & MASCARA];
        if (r.secuencia.load(std::memory_order_acquire) != c.lectura + 1) break;
        // Una ruta que no es UTF-8 (o una línea cortada dentro de un carácter)
        // se imprime con U+FFFD, como toda ruta que se muestra.
        const std::string_view texto(r.texto, r.longitud);
        if (comun::es_utf8_valido(texto))
            comun::linea(r.flujo, texto);
        else
            comun::linea(r.flujo, comun::utf8_con_reemplazo(texto));
        r.secuencia.store(c.lectura + LINEAS_TIEMPO_REAL, std::memory_order_release);
        ++c.lectura;
        ++impresas;
    }
    const std::uint64_t perdidas = c.perdidas.load(std::memory_order_relaxed);
    if (perdidas != c.perdidas_avisadas) {
        comun::aviso("⚠️", "Consola Tiempo Real",
                     fmt::format("{} líneas perdidas: la cola de los hilos de tiempo real estaba llena",
                                 perdidas - c.perdidas_avisadas));
        c.perdidas_avisadas = perdidas;
    }
    return impresas;
}

void arrancar_impresor_consola_rt() {
    ColaConsolaRt& c = cola();
    if (c.impresor.exchange(true)) return;
    try {
        comun::lanzar_hilo_desacoplado("consola-tiempo-real", [] {
            // Cada 10 ms mientras llegan líneas; sin ninguna, la espera se dobla
            // hasta 40 ms (una ráfaga de 64 líneas en ese plazo sería la única pérdida).
            std::chrono::milliseconds espera{10};
            for (;;) {
                espera = vaciar_consola_rt() > 0 ? std::chrono::milliseconds(10)
                                                  : std::min(espera * 2, std::chrono::milliseconds(40));
                std::this_thread::sleep_for(espera);
            }
        });
    } catch (...) {
        c.impresor.store(false);  // sin hilo: las líneas esperan a quien vacíe la cola
    }
}

std::uint64_t lineas_rt_perdidas() { return cola().perdidas.load(std::memory_order_relaxed); }

}  // namespace ridazer::motor
