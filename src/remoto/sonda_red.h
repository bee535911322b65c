#pragma once
// Sonda de red: la dirección de la red local bajo la que un teléfono alcanza
// este equipo, la de una VPN de malla si la hay (Tailscale, WireGuard,
// ZeroTier u OpenVPN) y el nombre del equipo. Un sondeo no envía nada: sólo
// pregunta al sistema qué dirección local usaría para cada destino.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::remoto {

struct EstadoTelemetria;

struct ResultadoSonda {
    std::string ip_lan = "127.0.0.1";
    std::optional<std::string> ip_malla;
    std::string nombre_malla = "Ninguna";
    std::string nombre_equipo = "ridazer-host";
};

struct DevoruziSondaTailscale {
    std::string nombre = "DevoruziSondaTailscale";
    bool malla_activa = false;
    std::string nombre_malla = "Ninguna";
    std::optional<std::string> ip_malla;
    std::string ip_lan = "127.0.0.1";
    std::string nombre_equipo = "ridazer-host";
    std::uint64_t atp = 1'000'000;
    float acumulado_s = 0.0f;
    bool con_vida = true;
};

// La consulta de ruta: la dirección local (como texto) que el sistema usaría
// para llegar a destino:puerto, o nada si el socket, la conexión o la lectura
// de la dirección fallan. Las pruebas ponen la suya.
using ConsultaRuta = std::function<std::optional<std::string>(std::string_view destino, std::uint16_t puerto)>;
// La de verdad: un socket UDP enlazado a 0.0.0.0:0 y conectado (sin enviar nada).
std::optional<std::string> direccion_local_hacia(std::string_view destino, std::uint16_t puerto);

// La sonda compartida, tras un mutex, con la consulta de ruta que usa.
struct SondaCompartida {
    std::mutex mutex;
    DevoruziSondaTailscale sonda;
    ConsultaRuta consulta = direccion_local_hacia;
};

ResultadoSonda sondear_red(const ConsultaRuta& consulta = direccion_local_hacia);
DevoruziSondaTailscale crear_sonda_red(const ConsultaRuta& consulta = direccion_local_hacia);
// Un latido de `dt` segundos: cada 3 s acumulados, un sondeo que gasta 15 de
// energía; sin energía para pagarlo, la sonda muere para siempre.
comun::ResultadoVacio latir_sonda(DevoruziSondaTailscale& sonda, float dt,
                                  const ConsultaRuta& consulta = direccion_local_hacia);
// Copia el estado de la sonda a los campos de red de la telemetría.
void copiar_sonda_a_telemetria(const DevoruziSondaTailscale& sonda, EstadoTelemetria& telemetria);
// Un ciclo del hilo de la sonda: un latido de 3 s (una sonda muerta se
// reemplaza por una nueva, para que las direcciones sigan siendo ciertas) y la
// copia a la telemetría.
void ciclo_sonda(SondaCompartida& sonda, EstadoTelemetria& telemetria);

// ---- Los nombres de este equipo ---------------------------------------------

// Los nombres por los que un cliente puede pedir a este servidor, en minúsculas.
struct NombresEquipo {
    // El nombre del sistema (gethostname; si trae dominio, también su primera
    // etiqueta) y el que muestra la página, si es otro.
    std::vector<std::string> nombres;
    // Los dominios DNS de este equipo: el de su propio nombre y los "domain" y
    // "search" de /etc/resolv.conf.
    std::vector<std::string> dominios;
};
// Pura: los nombres a partir del nombre del sistema, el que muestra la página y
// el texto de resolv.conf. Se descarta lo que no es un nombre DNS (etiquetas de
// letras, cifras, '-' y '_').
NombresEquipo calcular_nombres_equipo(std::string_view nombre_sistema, std::string_view nombre_mostrado,
                                      std::string_view resolv_conf);
// Los de este sistema, leídos ahora (gethostname y /etc/resolv.conf).
NombresEquipo nombres_equipo_del_sistema(std::string_view nombre_mostrado);

// Los nombres vigentes, compartidos entre los trabajadores y el hilo de la sonda, que los renueva.
class NombresCompartidos {
public:
    explicit NombresCompartidos(NombresEquipo inicial)
        : actual_(std::make_shared<const NombresEquipo>(std::move(inicial))) {}
    std::shared_ptr<const NombresEquipo> leer() const {
        std::lock_guard<std::mutex> g(m_);
        return actual_;
    }
    void escribir(NombresEquipo nuevos) {
        auto p = std::make_shared<const NombresEquipo>(std::move(nuevos));
        std::lock_guard<std::mutex> g(m_);
        actual_.swap(p);
    }

private:
    mutable std::mutex m_;
    std::shared_ptr<const NombresEquipo> actual_;
};

}  // namespace ridazer::remoto
