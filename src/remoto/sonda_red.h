#pragma once
// Sonda de red: la dirección de la red local bajo la que un teléfono alcanza
// este equipo y el nombre del equipo. Versión mínima: sin detección de malla
// (VPN), que llega con el dueño de la sonda.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

// La sonda compartida, tras un mutex.
struct SondaCompartida {
    std::mutex mutex;
    DevoruziSondaTailscale sonda;
};

ResultadoSonda sondear_red();
DevoruziSondaTailscale crear_sonda_red();
// Un latido de `dt` segundos: cada 3 s acumulados, un sondeo.
comun::ResultadoVacio latir_sonda(DevoruziSondaTailscale& sonda, float dt);
// Copia el estado de la sonda a los campos de red de la telemetría.
void copiar_sonda_a_telemetria(const DevoruziSondaTailscale& sonda, EstadoTelemetria& telemetria);

}  // namespace ridazer::remoto
