/*
 * A single detached thread, started lazily by the first pedir, runs queued unit jobs in order.
 * Each non-empty result goes to a mailbox that recoger drains without waiting. Both channels live
 * in a shared block that the thread holds by shared_ptr, so they outlive the worker object, whose
 * destructor only closes the job channel.
 */
#include "nucleo/lector_cd_ui.h"

#include <exception>
#include <utility>

#include "comun/canales.h"
#include "comun/consola.h"
#include "comun/hilos.h"

namespace ridazer::nucleo {

struct TrabajadorLectorCd::Compartido {
    comun::Canal<Trabajo> trabajos;
    comun::Canal<std::string> buzon;
};

TrabajadorLectorCd::TrabajadorLectorCd() : compartido_(std::make_shared<Compartido>()) {}

TrabajadorLectorCd::~TrabajadorLectorCd() { compartido_->trabajos.cerrar(); }

void TrabajadorLectorCd::pedir(Trabajo trabajo) {
    if (!lanzado_) {
        try {
            // The thread owns a copy of compartido_, so the channels stay valid after the
            // destructor runs.
            comun::lanzar_hilo_desacoplado("ridazer-lector-cd", [c = compartido_] {
                while (auto t = c->trabajos.recibir()) {
                    try {
                        if (auto r = (*t)()) c->buzon.enviar(std::move(*r));
                    } catch (const std::exception& e) {
                        comun::aviso("⚠️", "Lector CD", std::string("Fallo en una orden de la unidad óptica: ") + e.what());
                    }
                }
            });
            lanzado_ = true;
        } catch (const std::exception&) {
            // lanzado_ stays false, so the next pedir tries again, but this job is dropped.
            return;
        }
    }
    compartido_->trabajos.enviar(std::move(trabajo));
}

std::optional<std::string> TrabajadorLectorCd::recoger() { return compartido_->buzon.intentar_recibir(); }

}  // namespace ridazer::nucleo
