#pragma once
// Registro vivo de estado que publica "/api/telemetria". Por ahora sólo lleva
// los campos de red que escriben el arranque del servidor y la sonda; el resto
// de campos llega con la ruta de telemetría.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace ridazer::remoto {

// Texto protegido por su propio mutex.
class TextoCompartido {
public:
    explicit TextoCompartido(std::string inicial = {}) : valor_(std::move(inicial)) {}
    std::string leer() const {
        std::lock_guard<std::mutex> g(m_);
        return valor_;
    }
    void escribir(std::string v) {
        std::lock_guard<std::mutex> g(m_);
        valor_ = std::move(v);
    }

private:
    mutable std::mutex m_;
    std::string valor_;
};

struct EstadoTelemetria {
    TextoCompartido ip_tailscale{""};
    TextoCompartido ip_lan{"127.0.0.1"};
    TextoCompartido tipo_vpn{"Ninguna"};
    TextoCompartido magic_dns{"ridazer"};
    std::atomic<bool> tailscale_activo{false};
};

std::shared_ptr<EstadoTelemetria> crear_estado_telemetria();

}  // namespace ridazer::remoto
