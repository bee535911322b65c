/*
 * Fills the service addresses and contact from environment variables, one field per variable. Any
 * variable that is unset or empty leaves its field at the default.
 */
#include "enriquecedor/direcciones_web.h"

#include <cstdlib>

namespace ridazer::enriquecedor {

namespace {

void leer(const char* variable, std::string& destino) {
    const char* v = std::getenv(variable);
    if (v == nullptr || *v == '\0') return;
    destino = v;
    while (destino.size() > 1 && destino.back() == '/') destino.pop_back();
}

}  // namespace

DireccionesWeb direcciones_web_desde_entorno() {
    DireccionesWeb d;
    leer("RIDAZER_URL_LRCLIB", d.lrclib);
    leer("RIDAZER_URL_LETRAS_TEXTO", d.letras_texto);
    leer("RIDAZER_URL_TRADUCTOR", d.traductor);
    leer("RIDAZER_URL_MYMEMORY", d.mymemory);
    leer("RIDAZER_URL_ITUNES", d.itunes);
    leer("RIDAZER_URL_DEEZER", d.deezer);
    leer("RIDAZER_URL_MUSICBRAINZ", d.musicbrainz);
    leer("RIDAZER_URL_COVERART", d.coverart);
    leer("RIDAZER_URL_WIKIPEDIA_ES", d.wikipedia_es);
    leer("RIDAZER_URL_WIKIPEDIA_EN", d.wikipedia_en);
    leer("RIDAZER_URL_RADIOS", d.radios);
    // The contact is kept exactly as given, without trimming slashes.
    if (const char* c = std::getenv("RIDAZER_CONTACTO"); c != nullptr && *c != '\0') d.contacto = c;
    return d;
}

std::string agente_producto(const DireccionesWeb& d) { return "RaZoderezAvireradav/1.0 (" + d.contacto + ")"; }

}  // namespace ridazer::enriquecedor
