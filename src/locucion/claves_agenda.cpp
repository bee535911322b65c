/*
 * Accepts each non-empty key once per 120-second window under one mutex, with a single
 * process-wide filter behind aceptar_clave_agenda.
 */
#include "locucion/claves_agenda.h"

namespace ridazer::locucion {

bool FiltroClavesAgenda::aceptar(std::string_view clave, std::chrono::steady_clock::time_point ahora) {
    if (clave.empty()) return true;
    std::lock_guard<std::mutex> guarda(cerrojo_);
    // Las claves vencidas se olvidan: la tabla no crece con los días.
    for (auto it = aceptadas_.begin(); it != aceptadas_.end();) {
        if (ahora - it->second >= VENTANA_CLAVE_AGENDA) it = aceptadas_.erase(it);
        else ++it;
    }
    // emplace fails on a key still stored and does not refresh its time: a key accepted at 0 s is
    // dropped when repeated at 100 s, and at 120 s it is swept and accepted again.
    return aceptadas_.emplace(std::string(clave), ahora).second;
}

FiltroClavesAgenda& filtro_claves_agenda() {
    static FiltroClavesAgenda filtro;
    return filtro;
}

bool aceptar_clave_agenda(std::string_view clave) {
    return filtro_claves_agenda().aceptar(clave, std::chrono::steady_clock::now());
}

}  // namespace ridazer::locucion
