#pragma once
// Una petición GET entera al servidor HTTP de los bancos, sobre el bucle local.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "plataforma/sockets.h"

namespace ridazer::banco {

// Devuelve los bytes recibidos hasta el cierre (0 ante un fallo).
inline std::size_t pedir(std::uint16_t puerto, const std::string& objetivo, std::string& buffer) {
    auto c = plataforma::conectar_tcp("127.0.0.1", puerto, std::chrono::seconds(5));
    if (!c) return 0;
    if (!c->enviar_todo("GET " + objetivo + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n\r\n"))
        return 0;
    std::size_t total = 0;
    for (;;) {
        long n = c->recibir(buffer.data(), buffer.size());
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

}  // namespace ridazer::banco
