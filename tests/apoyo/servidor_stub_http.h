#pragma once
// Un servidor HTTP de mentira en 127.0.0.1 (puerto libre elegido por el
// sistema) para probar clientes de servicios web: guarda cada petición entera
// y contesta con el estado y el cuerpo fijados. Un hilo; una conexión a la vez.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ridazer::pruebas {

class ServidorStubHttp {
public:
    ServidorStubHttp() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t l = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
        puerto_ = ntohs(a.sin_port);
        hilo_ = std::thread([this] { atender(); });
    }
    ~ServidorStubHttp() {
        parar_ = true;
        hilo_.join();
        ::close(fd_);
    }
    ServidorStubHttp(const ServidorStubHttp&) = delete;
    ServidorStubHttp& operator=(const ServidorStubHttp&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
    void responder(int estado, std::string cuerpo) {
        std::lock_guard<std::mutex> g(m_);
        estado_ = estado;
        cuerpo_ = std::move(cuerpo);
    }
    std::vector<std::string> peticiones() const {
        std::lock_guard<std::mutex> g(m_);
        return peticiones_;
    }

private:
    void atender() {
        while (!parar_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string pet;
            char buf[8192];
            for (;;) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                pet.append(buf, static_cast<std::size_t>(n));
                const auto fin = pet.find("\r\n\r\n");
                if (fin == std::string::npos) continue;
                std::size_t largo = 0;
                for (std::string clave : {"Content-Length: ", "content-length: "})
                    if (auto k = pet.find(clave); k != std::string::npos && k < fin)
                        largo = std::stoul(pet.substr(k + clave.size()));
                if (pet.size() >= fin + 4 + largo) break;
            }
            int estado;
            std::string cuerpo;
            {
                std::lock_guard<std::mutex> g(m_);
                peticiones_.push_back(pet);
                estado = estado_;
                cuerpo = cuerpo_;
            }
            const std::string r = "HTTP/1.1 " + std::to_string(estado) + " X\r\nContent-Length: " +
                                  std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo;
            std::size_t enviado = 0;
            while (enviado < r.size()) {
                const ssize_t n = ::send(c, r.data() + enviado, r.size() - enviado, MSG_NOSIGNAL);
                if (n <= 0) break;
                enviado += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    std::uint16_t puerto_ = 0;
    std::atomic<bool> parar_{false};
    mutable std::mutex m_;
    int estado_ = 200;
    std::string cuerpo_;
    std::vector<std::string> peticiones_;
    std::thread hilo_;
};

}  // namespace ridazer::pruebas
