/*
 * Finds the local IPv4 address the system would use to reach a public resolver (the LAN address)
 * and, if present, a mesh VPN address, without sending any packet, plus the machine name.
 * sondear_red runs every route question through a ConsultaRuta, so tests can replace
 * direccion_local_hacia. crear_sonda_red puts one probe into a new record, and latir_sonda
 * advances that record on an energy budget. ciclo_sonda, holding SondaCompartida's mutex, ticks
 * the record, replaces it when it dies and copies its fields into telemetry.
 */
#include "remoto/sonda_red.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "comun/descriptor_archivo.h"
#include "comun/texto_ascii.h"
#include "comun/texto_utf8.h"
#include "remoto/organo_telemetria.h"

namespace ridazer::remoto {
namespace {

// Un resolvedor público cualquiera: sólo sirve para preguntar la ruta.
constexpr std::string_view DESTINO_LAN = "1.1.1.1";
// Port 53 only completes the UDP connect, which picks a route and sends nothing.
constexpr std::string_view DESTINO_TAILSCALE = "100.100.100.100";
constexpr std::uint16_t PUERTO_DNS = 53;

struct MallaCandidata {
    std::string_view destino;
    std::string_view nombre;
};
// Tried in order, and the first accepted answer wins.
constexpr MallaCandidata OTRAS_MALLAS[] = {
    {"10.0.0.1", "WireGuard"},
    {"10.147.17.1", "ZeroTier"},
    {"10.8.0.1", "OpenVPN"},
};

// Any colon marks an IPv6 answer, which the mesh checks skip.
bool es_ipv6(std::string_view d) { return d.find(':') != std::string_view::npos; }

// Los dos primeros octetos de una dirección IPv4 en texto.
std::optional<std::pair<int, int>> dos_octetos(std::string_view d) {
    in_addr a{};
    if (inet_pton(AF_INET, std::string(d).c_str(), &a) != 1) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
    return std::pair<int, int>{b[0], b[1]};
}

std::string nombre_del_equipo() {
    for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
        if (const char* v = std::getenv(var); v && *v && comun::es_utf8_valido(v)) return v;
    }
    // Writing at most 255 bytes into a zeroed buffer leaves a terminating NUL even if the name is
    // truncated.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) == 0 && buf[0] && comun::es_utf8_valido(buf)) return buf;
    // Reached when both variables are missing, empty or not valid UTF-8 and gethostname fails or
    // returns something unusable.
    return "ridazer-host";
}

}  // namespace

std::optional<std::string> direccion_local_hacia(std::string_view destino, std::uint16_t puerto) {
    comun::DescriptorArchivo fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.abierto()) return std::nullopt;
    sockaddr_in cualquiera{};
    cualquiera.sin_family = AF_INET;
    if (::bind(fd.fd(), reinterpret_cast<sockaddr*>(&cualquiera), sizeof cualquiera) != 0) return std::nullopt;
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(puerto);
    if (inet_pton(AF_INET, std::string(destino).c_str(), &dir.sin_addr) != 1) return std::nullopt;
    if (::connect(fd.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) return std::nullopt;
    sockaddr_storage local{};
    socklen_t largo = sizeof local;
    if (::getsockname(fd.fd(), reinterpret_cast<sockaddr*>(&local), &largo) != 0) return std::nullopt;
    char buf[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET) {
        if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, buf, sizeof buf)) return buf;
    } else if (local.ss_family == AF_INET6) {
        if (inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, buf, sizeof buf)) return buf;
    }
    return std::nullopt;
}

ResultadoSonda sondear_red(const ConsultaRuta& consulta) {
    ResultadoSonda r;
    // La red local.
    r.ip_lan = consulta(DESTINO_LAN, PUERTO_DNS).value_or("127.0.0.1");
    // Tailscale: una dirección IPv4 en 100.64.0.0/10.
    if (auto t = consulta(DESTINO_TAILSCALE, PUERTO_DNS); t && !es_ipv6(*t)) {
        if (auto o = dos_octetos(*t); o && o->first == 100 && o->second >= 64 && o->second <= 127) {
            r.ip_malla = *t;
            r.nombre_malla = "Tailscale";
        }
    }
    // Las otras mallas: la primera cuya ruta sale por otra dirección que la de la red local.
    if (!r.ip_malla) {
        for (const auto& m : OTRAS_MALLAS) {
            auto d = consulta(m.destino, PUERTO_DNS);
            if (!d || es_ipv6(*d)) continue;
            auto o = dos_octetos(*d);
            // Loopback answers and answers equal to ip_lan are ignored, since they mean the route
            // does not leave through a tunnel.
            if (!o || o->first == 127) continue;
            if (*d != r.ip_lan) {
                r.ip_malla = *d;
                r.nombre_malla = std::string(m.nombre);
                break;
            }
        }
    }
    // El nombre del equipo, en minúsculas.
    r.nombre_equipo = comun::minusculas_ascii(nombre_del_equipo());
    return r;
}

DevoruziSondaTailscale crear_sonda_red(const ConsultaRuta& consulta) {
    ResultadoSonda r = sondear_red(consulta);
    DevoruziSondaTailscale s;
    s.malla_activa = r.ip_malla.has_value();
    s.ip_malla = r.ip_malla;
    s.nombre_malla = r.nombre_malla;
    s.ip_lan = r.ip_lan;
    s.nombre_equipo = r.nombre_equipo;
    return s;
}

comun::ResultadoVacio latir_sonda(DevoruziSondaTailscale& s, float dt, const ConsultaRuta& consulta) {
    // A dead record is left untouched and fails on every later beat.
    if (!s.con_vida) return comun::Fallo("Devoruzi purgada por apoptosis");
    s.acumulado_s += dt;
    // Beats shorter than 3 s cost 1 each. ciclo_sonda passes exactly 3.0, so every cycle probes.
    if (s.acumulado_s < 3.0f) {
        if (s.atp > 0) s.atp -= 1;
        return {};
    }
    s.acumulado_s = 0.0f;
    // Starting at 1,000,000 and paying 15 per probe, after 66,666 probes atp is 10, and the next
    // probe kills the record. ip_lan and nombre_equipo keep their last values.
    if (s.atp < 15) {
        s.atp = 0;
        s.con_vida = false;
        s.malla_activa = false;
        s.ip_malla.reset();
        s.nombre_malla = "Ninguna";
        return comun::Fallo("ATP agotado: Apoptosis disparada en DevoruziSondaTailscale");
    }
    s.atp -= 15;
    ResultadoSonda r = sondear_red(consulta);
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

void ciclo_sonda(SondaCompartida& sonda, EstadoTelemetria& telemetria) {
    // The lock covers the beat, the replacement and the telemetry copy, so a reader holding the
    // same mutex never sees a half-updated record.
    std::lock_guard<std::mutex> g(sonda.mutex);
    (void)latir_sonda(sonda.sonda, 3.0f, sonda.consulta);
    // Tras unas 55,6 h la sonda agota su energía: una nueva sigue el trabajo,
    // en vez de dejar la malla en "Ninguna" y la dirección congelada.
    if (!sonda.sonda.con_vida) sonda.sonda = crear_sonda_red(sonda.consulta);
    copiar_sonda_a_telemetria(sonda.sonda, telemetria);
}

}  // namespace ridazer::remoto
