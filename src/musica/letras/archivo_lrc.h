#pragma once
// El archivo ".lrc" que guarda una letra al lado de su archivo de audio: su
// ruta, su lectura (sólo UTF-8 válido) y su escritura, que nunca pisa un
// archivo del usuario.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ridazer::musica {

// El ".lrc" de un archivo de audio (la extensión cambiada, o añadida si no
// hay). Una pista de hoja CUE ("…#cue_NN") no tiene uno propio: el de su
// archivo es de todas las pistas de la hoja, así que da nada.
std::optional<std::filesystem::path> ruta_lrc_de_pista(std::string_view ruta_audio);

// El texto del archivo (sin la marca de orden de bytes UTF-8 del principio);
// nada si no existe, no es un archivo regular, es muy grande o no es UTF-8 válido.
std::optional<std::string> leer_lrc(const std::filesystem::path& ruta);

// Escribe `texto` tal cual (sin marca de orden de bytes ni salto añadido) a
// través de un temporal que se renombra encima, sólo si el archivo no existe o
// guarda exactamente `letra_guardada` (la letra que la base tenía para esa
// pista: entonces el archivo es copia nuestra). Falso si no se escribió.
bool escribir_lrc(const std::filesystem::path& ruta, std::string_view texto,
                  const std::optional<std::string>& letra_guardada);

}  // namespace ridazer::musica
