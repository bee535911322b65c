#include "remoto/canal_sockets.h"

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace ridazer::remoto {
namespace {

inline void pausa_de_giro() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

std::size_t potencia_de_dos(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

// Semáforo del sistema: avisar sólo hace una llamada si alguien duerme, y
// despierta a uno solo.
struct CanalSockets::Despertador {
    sem_t sem;
    Despertador() { ::sem_init(&sem, 0, 0); }
    ~Despertador() { ::sem_destroy(&sem); }
    void avisar() { ::sem_post(&sem); }
    void esperar() {
        while (::sem_wait(&sem) != 0 && errno == EINTR) {
        }
    }
};

CanalSockets::CanalSockets(std::size_t capacidad)
    : capacidad_(potencia_de_dos(capacidad < 2 ? 2 : capacidad)),
      mascara_(capacidad_ - 1),
      celdas_(new Celda[capacidad_]),
      despertador_(std::make_unique<Despertador>()) {
    for (std::size_t i = 0; i < capacidad_; ++i) celdas_[i].secuencia.store(i, std::memory_order_relaxed);
}

CanalSockets::~CanalSockets() = default;

// Anillo acotado de varios emisores y varios receptores: cada celda lleva el
// número de la vuelta en que está libre (para meter) o llena (para sacar).
bool CanalSockets::meter(plataforma::SocketTcp& conexion) {
    std::size_t pos = pos_meter_.load(std::memory_order_relaxed);
    Celda* c;
    for (;;) {
        c = &celdas_[pos & mascara_];
        std::size_t sec = c->secuencia.load(std::memory_order_acquire);
        auto dif = static_cast<std::intptr_t>(sec) - static_cast<std::intptr_t>(pos);
        if (dif == 0) {
            if (pos_meter_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (dif < 0) {
            return false;  // lleno
        } else {
            pos = pos_meter_.load(std::memory_order_relaxed);
        }
    }
    c->conexion = std::move(conexion);
    c->secuencia.store(pos + 1, std::memory_order_release);
    return true;
}

std::optional<plataforma::SocketTcp> CanalSockets::sacar() {
    std::size_t pos = pos_sacar_.load(std::memory_order_relaxed);
    Celda* c;
    for (;;) {
        c = &celdas_[pos & mascara_];
        std::size_t sec = c->secuencia.load(std::memory_order_acquire);
        auto dif = static_cast<std::intptr_t>(sec) - static_cast<std::intptr_t>(pos + 1);
        if (dif == 0) {
            if (pos_sacar_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (dif < 0) {
            return std::nullopt;  // vacío
        } else {
            pos = pos_sacar_.load(std::memory_order_relaxed);
        }
    }
    std::optional<plataforma::SocketTcp> r(std::move(c->conexion));
    c->secuencia.store(pos + mascara_ + 1, std::memory_order_release);
    return r;
}

bool CanalSockets::enviar(plataforma::SocketTcp conexion) {
    if (cerrado_.load(std::memory_order_seq_cst)) return false;
    if (!meter(conexion)) {
        // Lleno: se espera hueco. Un receptor que saca mira `esperan_hueco_` después
        // de liberar la celda; aquí se anota antes de volver a intentar.
        std::unique_lock<std::mutex> g(m_hueco_);
        esperan_hueco_.fetch_add(1, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        for (;;) {
            if (cerrado_.load(std::memory_order_seq_cst)) {
                esperan_hueco_.fetch_sub(1, std::memory_order_seq_cst);
                return false;
            }
            if (meter(conexion)) break;
            hueco_.wait(g);
        }
        esperan_hueco_.fetch_sub(1, std::memory_order_seq_cst);
    }
    tras_meter();
    return true;
}

// Tras meter una conexión: despertar a un durmiente si los que giran no bastan.
// Emparejado con recibir: el receptor se anota en `dormidos_` y luego mira el
// anillo; el emisor mete y luego mira `dormidos_`. Uno de los dos ve al otro.
void CanalSockets::tras_meter() {
    const std::int64_t hay = en_cola_.fetch_add(1, std::memory_order_seq_cst) + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (dormidos_.load(std::memory_order_seq_cst) > 0 &&
        hay > en_espera_activa_.load(std::memory_order_seq_cst))
        despertador_->avisar();
}

// Tras sacar una conexión: avisar a un emisor que espere hueco. Emparejado con
// enviar: el emisor se anota y luego mira el anillo; aquí se libera la celda y
// luego se mira si alguien espera.
void CanalSockets::tras_sacar() {
    en_cola_.fetch_sub(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (esperan_hueco_.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard<std::mutex> g(m_hueco_); }
        hueco_.notify_one();
    }
}

std::optional<plataforma::SocketTcp> CanalSockets::intentar_recibir() {
    auto c = sacar();
    if (c) tras_sacar();
    return c;
}

std::optional<plataforma::SocketTcp> CanalSockets::recibir() {
    for (;;) {
        if (auto c = intentar_recibir()) return c;
        if (cerrado_.load(std::memory_order_seq_cst)) {
            // Quizá llegó algo justo antes del cierre.
            if (auto c = intentar_recibir()) return c;
            despertador_->avisar();  // el testigo pasa al siguiente durmiente
            return std::nullopt;
        }
        // Espera activa, pocos a la vez. Quien la deja (con o sin conexión) ya no
        // cuenta como girando antes de restar la conexión que se lleva.
        if (en_espera_activa_.fetch_add(1, std::memory_order_seq_cst) < MAX_EN_ESPERA_ACTIVA) {
            const auto limite = std::chrono::steady_clock::now() + ESPERA_ACTIVA;
            for (unsigned i = 1;; ++i) {
                if (en_cola_.load(std::memory_order_relaxed) > 0) {
                    if (auto c = sacar()) {
                        en_espera_activa_.fetch_sub(1, std::memory_order_seq_cst);
                        tras_sacar();
                        return c;
                    }
                }
                if (cerrado_.load(std::memory_order_relaxed)) break;
                pausa_de_giro();
                if (i % 32 == 0 && std::chrono::steady_clock::now() >= limite) break;
            }
        }
        en_espera_activa_.fetch_sub(1, std::memory_order_seq_cst);
        // Dormir: anotarse primero, mirar el anillo y el cierre después.
        dormidos_.fetch_add(1, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (auto c = intentar_recibir()) {
            dormidos_.fetch_sub(1, std::memory_order_seq_cst);
            return c;
        }
        if (!cerrado_.load(std::memory_order_seq_cst)) despertador_->esperar();
        dormidos_.fetch_sub(1, std::memory_order_seq_cst);
    }
}

void CanalSockets::cerrar() {
    cerrado_.store(true, std::memory_order_seq_cst);
    // Un testigo basta: cada receptor que ve el cierre lo pasa al siguiente.
    if (dormidos_.load(std::memory_order_seq_cst) > 0) despertador_->avisar();
    std::lock_guard<std::mutex> g(m_hueco_);
    hueco_.notify_all();
}

std::size_t CanalSockets::pendientes() const {
    std::int64_t n = static_cast<std::int64_t>(pos_meter_.load(std::memory_order_acquire)) -
                     static_cast<std::int64_t>(pos_sacar_.load(std::memory_order_acquire));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace ridazer::remoto
