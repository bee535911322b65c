#pragma once
// Identificadores de la biblioteca y nombres de álbum e intérprete de una
// carpeta. El id de un intérprete es el slug de su nombre; el de un álbum, el
// id del intérprete, "___" y el slug del título.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/extractor_metadatos.h"

namespace ridazer::biblioteca {

inline constexpr std::string_view VARIOS_ARTISTAS = "Varios Artistas";

std::string generar_slug(std::string_view texto);
// Correspondencia por carácter (ya en minúsculas) del slug: letras ASCII y
// dígitos quedan; las vocales acentuadas y la ñ de U+00E0..U+00FC se pliegan;
// todo lo demás es '-'.
char32_t plegar_acentos_slug(char32_t c);

std::string id_album(std::string_view id_interprete, std::string_view titulo_album);

// Pistas en el orden de la carpeta.
std::string album_de_carpeta(const std::vector<const MetadatosExtraidos*>& pistas,
                             const std::filesystem::path& carpeta);
std::string interprete_de_carpeta(const std::vector<const MetadatosExtraidos*>& pistas,
                                  const std::filesystem::path& carpeta);

}  // namespace ridazer::biblioteca
