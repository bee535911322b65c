#pragma once
// Búsquedas de imágenes y textos en servicios web públicos para completar la
// biblioteca: carátulas (iTunes, Deezer, MusicBrainz con el archivo de
// carátulas), el resumen de una página de Wikipedia (española y, si no,
// inglesa), la descarga de una imagen y los textos que arman las consultas.
//
// Cada búsqueda bloquea a quien llama, no guarda estado y da nada cuando algo
// falla (petición, respuesta ilegible o sin el campo buscado): quien llama
// decide qué probar después. Pueden correr desde varios hilos a la vez.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/resultado.h"
#include "enriquecedor/direcciones_web.h"

namespace ridazer::enriquecedor {

inline constexpr std::chrono::milliseconds PLAZO_DESCARGA{6000};
inline constexpr std::chrono::milliseconds PLAZO_BUSQUEDA{4000};
inline constexpr std::chrono::milliseconds PLAZO_WIKIPEDIA{3000};
inline constexpr std::size_t TOPE_TEXTO = 4u << 20;    // respuestas JSON
inline constexpr std::size_t TOPE_IMAGEN = 16u << 20;  // imágenes descargadas

// Blanco, "%", "&", comillas dobles, "?", "#" y "+" por su forma "%XX" ("%"
// primero, así aplicarla dos veces no cambia lo ya escapado de otro modo que
// escapando sus "%"). Lo demás se queda.
std::string escapar_consulta(std::string_view texto);
// `escapar_consulta` y, después, lo que una dirección no puede llevar tal cual
// (controles, blancos, bytes fuera de ASCII, comillas, "<" y ">") como "%XX",
// igual que lo haría un analizador de direcciones WHATWG.
std::string escapar_para_direccion(std::string_view texto);
// El primer nombre de un crédito: recortado y cortado antes de la primera ","
// y después antes del primer "&".
std::string artista_principal(std::string_view credito);
// El título de un álbum sin grupos entre corchetes, sin notas de edición entre
// paréntesis (con cifras o con "remaster", "deluxe", "edition", "flac") y sin
// lo que sigue a una marca de disco ("disc 1", "cd2", …).
std::string limpiar_titulo_busqueda(std::string_view titulo);

// La imagen de la dirección, tal como llegó. Errores: "Error descargando
// imagen <dirección>: <causa>" y "Error leyendo bytes: <causa>".
comun::Resultado<std::vector<std::uint8_t>> descargar_bytes_url(const std::string& direccion);

// Dirección de la carátula grande del álbum en cada servicio.
std::optional<std::string> buscar_portada_itunes(std::string_view artista, std::string_view titulo,
                                                 const DireccionesWeb& d);
std::optional<std::string> buscar_portada_deezer(std::string_view artista, std::string_view titulo,
                                                 const DireccionesWeb& d);
// La dirección "<coverart>/release-group/<id>/front-500" del primer grupo.
std::optional<std::string> buscar_portada_musicbrainz(std::string_view artista, std::string_view titulo,
                                                      const DireccionesWeb& d);

struct ResumenWikipedia {
    std::string extracto;
    std::optional<std::string> miniatura;  // dirección de la imagen
};
// De la Wikipedia española; si no da un extracto no vacío, de la inglesa.
std::optional<ResumenWikipedia> buscar_resumen_wikipedia(std::string_view titulo, const DireccionesWeb& d);

}  // namespace ridazer::enriquecedor
