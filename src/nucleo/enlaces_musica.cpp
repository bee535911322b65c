/*
 * Fills two service hooks with lambdas that capture nothing: the IPC hook turns a chord name into
 * frequencies, and the executor hook packs its six arguments into musica::ParametrosRasgueo and
 * returns whatever musica::rasguear_acorde produces.
 */
#include "nucleo/enlaces_musica.h"

#include "musica/acordes.h"
#include "musica/sintetizador_karplus_strong.h"

namespace ridazer::nucleo {

void enlazar_acordes_ipc(ServiciosIpc& s) { s.frecuencias_acorde = [](const std::string& a) { return musica::frecuencias_acorde(a); }; }

void enlazar_acordes_ejecutor(ServiciosEjecutor& s) {
    s.rasguear_acorde = [](const std::vector<double>& frecuencias, double segundos, float rasgueo_ms,
                           std::uint32_t frecuencia, std::uint8_t articulacion, std::uint8_t perfil) {
        musica::ParametrosRasgueo p;
        p.frecuencias = frecuencias;
        p.duracion_s = segundos;
        p.rasgueo_ms = rasgueo_ms;
        p.frecuencia_muestreo = frecuencia;
        // articulacion and perfil pass through as raw bytes; no range check happens here.
        p.articulacion = articulacion;
        p.perfil_cuerpo = perfil;
        return musica::rasguear_acorde(p);
    };
}

}  // namespace ridazer::nucleo
