#pragma once
// Un servidor HTTP de mentira en 127.0.0.1 (puerto libre elegido por el
// sistema) para probar clientes de servicios web: guarda cada petición entera
// y contesta con el estado y el cuerpo fijados, o con lo que diga una función
// de la petición (estado, cabeceras de más y cuerpo). Un hilo; una conexión a la vez.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ridazer::pruebas {

struct RespuestaStub {
    int estado = 200;
    std::string cuerpo;
    std::string cabeceras;  // líneas de más, cada una con su "\r\n"
};

class ServidorStubHttp {
public:
    using Responder = std::function<RespuestaStub(const std::string& peticion)>;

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
    void responder_con(Responder f) {
        std::lock_guard<std::mutex> g(m_);
        responder_ = std::move(f);
    }
    // La ruta con su consulta ("/api/get?x=1") de una petición guardada.
    static std::string objetivo(const std::string& pet) {
        const auto a = pet.find(' ');
        const auto b = a == std::string::npos ? a : pet.find(' ', a + 1);
        return b == std::string::npos ? std::string() : pet.substr(a + 1, b - a - 1);
    }
    // El valor de una cabecera ("User-Agent") de una petición guardada; "" si falta.
    static std::string cabecera(const std::string& pet, const std::string& nombre) {
        const auto k = pet.find("\r\n" + nombre + ": ");
        if (k == std::string::npos) return {};
        const auto inicio = k + 4 + nombre.size();
        return pet.substr(inicio, pet.find("\r\n", inicio) - inicio);
    }
    // Las rutas con consulta de todas las peticiones, en orden.
    std::vector<std::string> objetivos() const {
        std::vector<std::string> r;
        for (const auto& p : peticiones()) r.push_back(objetivo(p));
        return r;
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
            RespuestaStub resp;
            Responder f;
            {
                std::lock_guard<std::mutex> g(m_);
                peticiones_.push_back(pet);
                resp.estado = estado_;
                resp.cuerpo = cuerpo_;
                f = responder_;
            }
            if (f) resp = f(pet);
            const std::string r = "HTTP/1.1 " + std::to_string(resp.estado) + " X\r\nContent-Length: " +
                                  std::to_string(resp.cuerpo.size()) + "\r\n" + resp.cabeceras +
                                  "Connection: close\r\n\r\n" + resp.cuerpo;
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
    Responder responder_;
    std::vector<std::string> peticiones_;
    std::thread hilo_;
};

}  // namespace ridazer::pruebas
