#pragma once
// Ayudantes de las pruebas del servidor HTTP: un servidor en un puerto libre,
// un cliente de una petición y una biblioteca de mentira.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../apoyo/archivos.h"
#include "../apoyo/carpeta_temporal.h"
#include "mensajes/cola_comandos.h"
#include "plataforma/sockets.h"
#include "remoto/acceso_biblioteca.h"
#include "remoto/acceso_lector_cd.h"
#include "remoto/vertebra_remoto.h"

namespace ridazer::pruebas {

using namespace std::chrono_literals;

class BibliotecaFalsa : public remoto::AccesoBiblioteca {
public:
    remoto::ResumenBiblioteca resumen() override {
        std::lock_guard<std::mutex> g(m);
        return {carpeta, total};
    }
    void cambiar_carpeta(const std::string& c) override {
        std::lock_guard<std::mutex> g(m);
        carpeta = c;
        cambios.push_back(c);
    }
    std::vector<std::string> raices_musica() override {
        std::lock_guard<std::mutex> g(m);
        return raices;
    }
    bool es_pista(std::string_view ruta) override {
        std::lock_guard<std::mutex> g(m);
        for (const auto& p : pistas)
            if (p == ruta) return true;
        return false;
    }
    std::optional<std::string> archivo_pista_activa(std::uint64_t posicion) override {
        std::lock_guard<std::mutex> g(m);
        if (pistas.empty()) return std::nullopt;
        return posicion < pistas.size() ? pistas[posicion] : pistas.front();
    }
    // El catálogo no se usa en estas pruebas (las del catálogo usan un gestor de verdad).
    remoto::TramoPistas primeras_pistas(std::size_t) override { return {}; }
    std::size_t contar_albumes() override { return 0; }
    std::vector<biblioteca::AlbumBiblioteca> albumes() override { return {}; }
    std::optional<std::string> ruta_caratula_album(std::string_view, std::string_view) override { return {}; }
    std::vector<biblioteca::FichaInterprete> interpretes(const std::optional<std::string>&,
                                                         const std::optional<std::string>&) override {
        return {};
    }
    biblioteca::EstadisticasBiblioteca estadisticas() override { return {}; }
    biblioteca::ResumenEscaneo reescanear() override { return {}; }
    comun::Resultado<bool> conmutar_favorito_pista(std::int64_t) override { return comun::Fallo("sin biblioteca"); }
    comun::Resultado<bool> conmutar_favorito_album(std::string_view) override { return comun::Fallo("sin biblioteca"); }
    comun::Resultado<remoto::CarpetasMusica> agregar_carpeta_musica(const std::string&) override {
        return comun::Fallo("sin biblioteca");
    }
    comun::Resultado<remoto::CarpetasMusica> eliminar_carpeta_musica(const std::string&) override {
        return comun::Fallo("sin biblioteca");
    }
    comun::Resultado<remoto::CarpetasMusica> restaurar_carpeta_musica_defecto() override {
        return comun::Fallo("sin biblioteca");
    }
    std::optional<std::string> ruta_de_pista(std::int64_t id) override {
        std::lock_guard<std::mutex> g(m);
        busquedas.push_back(id);
        for (const auto& [i, ruta] : por_id)
            if (i == id) return ruta;
        return std::nullopt;
    }
    std::mutex m;
    std::vector<std::pair<std::int64_t, std::string>> por_id;
    std::vector<std::int64_t> busquedas;
    std::string carpeta = "/home/usuario/Música";
    std::uint64_t total = 12;
    std::vector<std::string> raices;
    std::vector<std::string> pistas;
    std::vector<std::string> cambios;
};

// Lector de CD de mentira: contesta el JSON que se le dé y cuenta las lecturas.
class LectorCdFalso : public remoto::AccesoLectorCd {
public:
    std::optional<std::string> estado_json() override {
        std::lock_guard<std::mutex> g(m);
        ++lecturas;
        return json;
    }
    std::mutex m;
    std::optional<std::string> json = std::string(R"({"unidades_detectadas":[],"mensaje":"falso"})");
    int lecturas = 0;
};

struct ServidorPrueba {
    std::shared_ptr<mensajes::ColaComandos> cola = mensajes::crear_cola_comandos();
    std::shared_ptr<BibliotecaFalsa> biblioteca = std::make_shared<BibliotecaFalsa>();
    std::shared_ptr<LectorCdFalso> lector_cd = std::make_shared<LectorCdFalso>();
    remoto::EstadoRemoto estado;
};

// Arranca un servidor en un puerto que elige el sistema.
inline std::unique_ptr<ServidorPrueba> arrancar_servidor_prueba(
    bool con_biblioteca = true, plataforma::SocketTcp::RitmoMinimo ritmo_respuesta = remoto::RITMO_RESPUESTA) {
    auto s = std::make_unique<ServidorPrueba>();
    remoto::EntradaServidorHttp e;
    e.ritmo_respuesta = ritmo_respuesta;
    e.puerto_base = 0;
    e.cola_comandos = s->cola;
    if (con_biblioteca) e.biblioteca = s->biblioteca;
    e.lector_cd = s->lector_cd;
    auto r = remoto::iniciar_servidor_http(std::move(e));
    if (!r) return nullptr;
    s->estado = std::move(r).valor();
    return s;
}

// Los bytes que el preflight y el acuse de "/api/comando" deben escribir, tal
// cual (191 y 184 bytes): las pruebas comparan con esto, no con las constantes
// del propio servidor.
inline const std::string PREFLIGHT_EXACTO =
    "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, "
    "OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type, Accept\r\nContent-Length: 0\r\nConnection: "
    "close\r\n\r\n";
inline const std::string ACUSE_EXACTO =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nAccess-Control-Allow-Origin: "
    "*\r\nAccess-Control-Allow-Headers: Content-Type, Accept\r\nConnection: close\r\n\r\n{\"status\":\"ok\"}";

// Conecta al servidor desde otra dirección del bucle local (127.0.0.2, …):
// para el servidor es otro equipo. `rcvbuf` > 0 achica el búfer de recepción.
inline plataforma::SocketTcp conectar_desde(std::string_view origen, std::uint16_t puerto, int rcvbuf = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return plataforma::SocketTcp();
    plataforma::SocketTcp s(fd);
    if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, std::string(origen).c_str(), &local.sin_addr);
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(puerto);
    ::inet_pton(AF_INET, "127.0.0.1", &destino.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&destino), sizeof destino) != 0)
        return plataforma::SocketTcp();
    return s;
}

// Lee hasta que el servidor cierra (o vence el plazo).
inline std::string leer_hasta_cierre(plataforma::SocketTcp& c, std::chrono::milliseconds plazo = 20s) {
    std::string r;
    char buf[65536];
    auto limite = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (resta.count() <= 0) break;
        long n = c.recibir_antes_de(buf, sizeof buf, resta);
        if (n <= 0) break;
        r.append(buf, static_cast<std::size_t>(n));
    }
    return r;
}

// Envía una petición y lee la respuesta hasta que el servidor cierra.
inline std::string peticion_http(std::uint16_t puerto, std::string_view texto,
                                 std::chrono::milliseconds plazo = 20s) {
    auto c = plataforma::conectar_tcp("127.0.0.1", puerto, 10s);
    if (!c) return "<sin conexión: " + c.error() + ">";
    c->enviar_todo(texto);
    return leer_hasta_cierre(*c, plazo);
}

inline std::string get(std::uint16_t puerto, std::string_view objetivo, std::string_view cabeceras = "") {
    return peticion_http(puerto, "GET " + std::string(objetivo) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(puerto) + "\r\n" + std::string(cabeceras) + "\r\n");
}

inline std::string post(std::uint16_t puerto, std::string_view objetivo, std::string_view cuerpo,
                        std::string_view cabeceras = "") {
    return peticion_http(puerto, "POST " + std::string(objetivo) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(puerto) + "\r\nContent-Type: application/json\r\n" +
                                     std::string(cabeceras) + "Content-Length: " + std::to_string(cuerpo.size()) +
                                     "\r\n\r\n" + std::string(cuerpo));
}

// Cuerpo de una respuesta (tras la línea en blanco).
inline std::string cuerpo_de(const std::string& respuesta) {
    auto k = respuesta.find("\r\n\r\n");
    return k == std::string::npos ? std::string() : respuesta.substr(k + 4);
}

// Todo lo encolado hasta ahora (el trabajador empuja antes de contestar: tras
// leer la respuesta, lo que encoló ya está en la cola).
inline std::vector<mensajes::ComandoCola> vaciar(mensajes::ColaComandos& cola) {
    std::vector<mensajes::ComandoCola> v;
    while (auto c = cola.sacar()) v.push_back(std::move(*c));
    return v;
}

// Cambia la carpeta de trabajo mientras vive.
struct EnCarpeta {
    std::filesystem::path anterior = std::filesystem::current_path();
    explicit EnCarpeta(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~EnCarpeta() { std::filesystem::current_path(anterior); }
};

}  // namespace ridazer::pruebas
