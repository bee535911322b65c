#pragma once
// Sonidos de alerta que preceden a un anuncio: el carillón sintetizado, ninguno
// o un archivo de la carpeta "sonidos_alertas". El carillón no depende de
// ningún archivo y es el respaldo de todo archivo que falte o no se lea.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "locucion/decodificacion_voz.h"

namespace ridazer::locucion {

inline constexpr std::string_view CARPETA_ALERTAS = "sonidos_alertas";

// ¿Es un nombre de archivo simple, que no sale de su carpeta? Sólo
// [A-Za-z0-9_.-], no vacío y sin "..". Los nombres de alerta y de modelo de voz
// que llegan de fuera sólo se buscan si lo son.
bool nombre_de_archivo_simple(std::string_view nombre);

// Lo que un nombre de alerta pide, ya recortado y en minúsculas.
enum class TipoAlerta { Chime, Ninguna, Archivo };
struct AlertaPedida {
    TipoAlerta tipo = TipoAlerta::Chime;
    std::string archivo;  // sólo Archivo: "<nombre>.wav", o el nombre si acaba en ".wav"/".mp3"
};
// Un nombre con caracteres fuera de [A-Za-z0-9_.-] o con ".." nunca se busca
// como archivo: da el carillón.
AlertaPedida interpretar_alerta(std::string_view nombre);

// Cuadros de silencio tras una alerta: floor(frecuencia × 0,18) en precisión simple.
std::uint32_t cuadros_cola_silencio(std::uint32_t frecuencia);

// El carillón de dos tonos FM: 2 s de sonido y 0,18 s de silencio, a la
// frecuencia dada (0: vacío). Ninguna muestra pasa de 0,68.
BuferSonido generar_chime(std::uint32_t frecuencia);
// El mismo carillón, calculado una vez por frecuencia y copiado después.
BuferSonido chime_en_cache(std::uint32_t frecuencia);

// La alerta por su nombre a la frecuencia dada: el carillón, nada, o el archivo
// de `carpeta` decodificado y seguido de 0,18 s de silencio. Nunca falla: un
// archivo que falta o no se decodifica da el carillón.
BuferSonido cargar_alerta(std::string_view nombre, std::uint32_t frecuencia,
                          const std::filesystem::path& carpeta = std::filesystem::path(CARPETA_ALERTAS));

}  // namespace ridazer::locucion
