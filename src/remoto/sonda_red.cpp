#include "remoto/sonda_red.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "remoto/organo_telemetria.h"

namespace ridazer::remoto {
namespace {

// Dirección local que el sistema usaría para llegar a un resolvedor público
// (un socket UDP conectado no envía nada).
std::string direccion_local_hacia(const char* destino, std::uint16_t puerto) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "127.0.0.1";
    std::string resultado = "127.0.0.1";
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(puerto);
    inet_pton(AF_INET, destino, &dir.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) {
        sockaddr_in local{};
        socklen_t largo = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &largo) == 0) {
            char buf[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &local.sin_addr, buf, sizeof buf)) resultado = buf;
        }
    }
    ::close(fd);
    return resultado;
}

std::string nombre_del_equipo() {
    for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
        if (const char* v = std::getenv(var); v && *v) return v;
    }
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) == 0 && buf[0]) return buf;
    return "ridazer-host";
}

}  // namespace

ResultadoSonda sondear_red() {
    ResultadoSonda r;
    r.ip_lan = direccion_local_hacia("1.1.1.1", 53);
    std::string nombre = nombre_del_equipo();
    for (char& c : nombre) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.nombre_equipo = nombre;
    return r;
}

DevoruziSondaTailscale crear_sonda_red() {
    ResultadoSonda r = sondear_red();
    DevoruziSondaTailscale s;
    s.malla_activa = r.ip_malla.has_value();
    s.ip_malla = r.ip_malla;
    s.nombre_malla = r.nombre_malla;
    s.ip_lan = r.ip_lan;
    s.nombre_equipo = r.nombre_equipo;
    return s;
}

comun::ResultadoVacio latir_sonda(DevoruziSondaTailscale& s, float dt) {
    if (!s.con_vida) return comun::Fallo("Devoruzi purgada por apoptosis");
    s.acumulado_s += dt;
    if (s.acumulado_s < 3.0f) {
        if (s.atp > 0) s.atp -= 1;
        return {};
    }
    s.acumulado_s = 0.0f;
    if (s.atp < 15) {
        s.atp = 0;
        s.con_vida = false;
        s.malla_activa = false;
        s.ip_malla.reset();
        s.nombre_malla = "Ninguna";
        return comun::Fallo("ATP agotado: Apoptosis disparada en DevoruziSondaTailscale");
    }
    s.atp -= 15;
    ResultadoSonda r = sondear_red();
    s.malla_activa = r.ip_malla.has_value();
    s.ip_lan = r.ip_lan;
    s.ip_malla = r.ip_malla;
    s.nombre_malla = r.nombre_malla;
    s.nombre_equipo = r.nombre_equipo;
    return {};
}

void copiar_sonda_a_telemetria(const DevoruziSondaTailscale& s, EstadoTelemetria& t) {
    t.tailscale_activo.store(s.malla_activa, std::memory_order_relaxed);
    t.ip_tailscale.escribir(s.ip_malla.value_or(""));
    t.ip_lan.escribir(s.ip_lan);
    t.tipo_vpn.escribir(s.nombre_malla);
    t.magic_dns.escribir(s.nombre_equipo);
}

}  // namespace ridazer::remoto
