/*
 * Connects one shared set of optical drives to the executor services and to the HTTP CD reader.
 * Both paths produce the drive status as serialized JSON through the same helper, and each lambda
 * keeps the drives alive through its own shared_ptr copy.
 */
#include "nucleo/enlaces_lector_cd.h"

#include <utility>

#include "biblioteca/vertebra_optica_cd.h"

namespace ridazer::nucleo {
namespace {

std::optional<std::string> estado_json(plataforma::UnidadesOpticas& unidades) {
    return biblioteca::serializar_estado_cd(biblioteca::leer_estado_lector_cd(unidades));
}

class AccesoLectorCdUnidad final : public remoto::AccesoLectorCd {
public:
    explicit AccesoLectorCdUnidad(std::shared_ptr<plataforma::UnidadesOpticas> u) : unidades_(std::move(u)) {}
    std::optional<std::string> estado_json() override { return nucleo::estado_json(*unidades_); }

private:
    std::shared_ptr<plataforma::UnidadesOpticas> unidades_;
};

}  // namespace

void enlazar_lector_cd(ServiciosEjecutor& s, std::shared_ptr<plataforma::UnidadesOpticas> unidades) {
    s.detectar_unidades_cd = [unidades] { return biblioteca::detectar_unidades_cd(*unidades); };
    // The eject result is discarded, so failures never reach the caller.
    s.expulsar_bandeja_cd = [unidades](char letra) { (void)biblioteca::expulsar_bandeja_cd(*unidades, letra); };
    s.estado_lector_cd_json = [unidades] { return estado_json(*unidades); };
}

std::shared_ptr<remoto::AccesoLectorCd> acceso_lector_cd_http(std::shared_ptr<plataforma::UnidadesOpticas> unidades) {
    return std::make_shared<AccesoLectorCdUnidad>(std::move(unidades));
}

}  // namespace ridazer::nucleo
