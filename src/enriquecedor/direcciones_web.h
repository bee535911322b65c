#pragma once
// Las direcciones base de los servicios web de fuera (letras, traducción,
// carátulas, enciclopedia, catálogo de radios) y los dos User-Agent de sus peticiones. Cada
// dirección es un ajuste: una variable de entorno con la dirección real por
// omisión, así las pruebas apuntan todas a un servidor de mentira del bucle local.
#include <string>
#include <string_view>

namespace ridazer::enriquecedor {

// El User-Agent de navegador (imágenes, iTunes, Deezer, traductor).
inline constexpr std::string_view AGENTE_NAVEGADOR = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

struct DireccionesWeb {
    std::string lrclib = "https://lrclib.net";                 // RIDAZER_URL_LRCLIB
    std::string letras_texto = "https://api.lyrics.ovh";       // RIDAZER_URL_LETRAS_TEXTO
    std::string traductor = "https://translate.googleapis.com";  // RIDAZER_URL_TRADUCTOR
    std::string mymemory = "https://api.mymemory.translated.net";  // RIDAZER_URL_MYMEMORY (sólo la página)
    std::string itunes = "https://itunes.apple.com";           // RIDAZER_URL_ITUNES (también la página)
    std::string deezer = "https://api.deezer.com";             // RIDAZER_URL_DEEZER
    std::string musicbrainz = "https://musicbrainz.org";       // RIDAZER_URL_MUSICBRAINZ
    std::string coverart = "https://coverartarchive.org";      // RIDAZER_URL_COVERART
    std::string wikipedia_es = "https://es.wikipedia.org";     // RIDAZER_URL_WIKIPEDIA_ES (también la página)
    std::string wikipedia_en = "https://en.wikipedia.org";     // RIDAZER_URL_WIKIPEDIA_EN (también la página)
    std::string radios = "https://api.zidariv.com.ar";         // RIDAZER_URL_RADIOS (sólo la página)
    std::string contacto = "ridazer@example.com";              // RIDAZER_CONTACTO
};

// Cada campo de su variable cuando está puesta y no vacía (sin "/" al final).
DireccionesWeb direcciones_web_desde_entorno();

// El User-Agent del producto: "RaZoderezAvireradav/1.0 (contacto)".
std::string agente_producto(const DireccionesWeb& d);

}  // namespace ridazer::enriquecedor
