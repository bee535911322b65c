#pragma once
// Canal acotado de conexiones aceptadas: el aceptador envía, los trabajadores
// reciben; cada conexión la toma un solo trabajador, en el orden de aceptación.
//
// Despertar a un hilo dormido cuesta más que atender una petición pequeña, y un
// candado disputado por 17 hilos también. Por eso:
// - las conexiones viajan por un anillo sin candado (cada celda con su número de
//   secuencia), de modo que enviar y recibir no se estorban;
// - un trabajador que queda libre espera un momento de forma activa (pocos a la
//   vez) antes de dormirse, y el envío sólo despierta a un durmiente cuando los
//   que esperan activos no bastan para lo que hay en el anillo.
// Con tráfico continuo las conexiones pasan de mano en mano sin dormir a nadie;
// con el canal en calma cada trabajador duerme como en un canal corriente.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "plataforma/sockets.h"

namespace ridazer::remoto {

class CanalSockets {
public:
    // Cuánto espera activo un receptor antes de dormirse, y cuántos a la vez.
    static constexpr std::chrono::microseconds ESPERA_ACTIVA{50};
    static constexpr int MAX_EN_ESPERA_ACTIVA = 2;

    // `capacidad`: potencia de dos (el canal del servidor lleva 256).
    explicit CanalSockets(std::size_t capacidad);
    ~CanalSockets();
    CanalSockets(const CanalSockets&) = delete;
    CanalSockets& operator=(const CanalSockets&) = delete;

    // Envía; con el canal lleno espera hueco. false (y la conexión se cierra) si está cerrado.
    bool enviar(plataforma::SocketTcp conexion);
    // Espera una conexión; nada si el canal está cerrado y vacío.
    std::optional<plataforma::SocketTcp> recibir();
    // No espera: nada si no hay conexión.
    std::optional<plataforma::SocketTcp> intentar_recibir();
    // Despierta a todos; tras cerrarlo, recibir vacía lo pendiente y luego devuelve nada.
    void cerrar();

    std::size_t pendientes() const;
    std::size_t capacidad() const { return capacidad_; }

private:
    struct Celda {
        std::atomic<std::size_t> secuencia{0};
        plataforma::SocketTcp conexion;
    };
    bool meter(plataforma::SocketTcp& conexion);
    std::optional<plataforma::SocketTcp> sacar();
    void tras_meter();
    void tras_sacar();

    const std::size_t capacidad_;
    const std::size_t mascara_;
    std::unique_ptr<Celda[]> celdas_;
    alignas(64) std::atomic<std::size_t> pos_meter_{0};
    alignas(64) std::atomic<std::size_t> pos_sacar_{0};
    // Conexiones en el anillo (por exceso: se resta después de sacar).
    alignas(64) std::atomic<std::int64_t> en_cola_{0};
    std::atomic<int> en_espera_activa_{0};
    std::atomic<int> dormidos_{0};
    std::atomic<bool> cerrado_{false};
    // Semáforo de los durmientes (cada aviso despierta a uno solo).
    struct Despertador;
    std::unique_ptr<Despertador> despertador_;
    // Emisores esperando hueco (sólo con el anillo lleno).
    std::mutex m_hueco_;
    std::condition_variable hueco_;
    std::atomic<int> esperan_hueco_{0};
};

}  // namespace ridazer::remoto
