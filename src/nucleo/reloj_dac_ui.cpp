#include "nucleo/reloj_dac_ui.h"

#include <exception>
#include <string>
#include <utility>

#include "comun/canales.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "plataforma/silicio.h"

namespace ridazer::nucleo {

struct TrabajadorRelojDac::Compartido {
    comun::Canal<Conmutacion> trabajos;
    comun::Canal<bool> buzon;
};

TrabajadorRelojDac::TrabajadorRelojDac() : compartido_(std::make_shared<Compartido>()) {}

TrabajadorRelojDac::~TrabajadorRelojDac() {
    compartido_->trabajos.cerrar();
    if (hilo_.joinable()) hilo_.join();
}

bool TrabajadorRelojDac::pedir(Conmutacion conmutacion) {
    if (!hilo_.joinable()) {
        try {
            hilo_ = comun::lanzar_hilo("ridazer-reloj-dac", [c = compartido_] {
                // Hereda la política de quien lo lanza: si ese hilo corría en
                // tiempo real, reabrir los streams (cientos de milisegundos,
                // esperas incluidas) no debe hacerlo.
                plataforma::politica_normal_hilo();
                // Duerme en el canal hasta la próxima conmutación o el cierre.
                while (auto t = c->trabajos.recibir()) {
                    bool hecho = false;
                    try {
                        hecho = (*t)();
                    } catch (const std::exception& e) {
                        comun::aviso("⚠️", "DAC Clock", std::string("Fallo al conmutar el reloj de hardware: ") + e.what());
                    }
                    c->buzon.enviar(hecho);
                }
            });
        } catch (const std::exception&) {
            return false;
        }
    }
    return compartido_->trabajos.enviar(std::move(conmutacion));
}

std::optional<bool> TrabajadorRelojDac::recoger() { return compartido_->buzon.intentar_recibir(); }

}  // namespace ridazer::nucleo
