#pragma once
// Operaciones de texto del escaneo de la biblioteca: las formas de texto de
// rutas y nombres de archivo y unas pocas comparaciones.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "biblioteca/claves_texto.h"

namespace ridazer::biblioteca {

// Sin espacios (White_Space de Unicode) al principio
// (`comun::recortar_espacios_unicode_inicio`). recortar, minusculas y mayusculas
// están en claves_texto.h; es_utf8_valido y utf8_con_reemplazo, en comun/texto_utf8.h.
std::string_view recortar_inicio(std::string_view texto);
// minusculas() con un atajo para el texto ASCII (claves, extensiones, nombres
// corrientes), que es casi todo lo que el escaneo pasa a minúsculas.
std::string a_minusculas(std::string_view texto);

// La ruta como texto, con U+FFFD en lugar de lo que no sea UTF-8 válido.
std::string texto_de_ruta(const std::filesystem::path& ruta);
// Último componente de la ruta (sin separadores finales); vacío si no lo hay
// o no es texto válido. No recorta.
std::string nombre_de_ruta(const std::filesystem::path& ruta);
// Carpeta que contiene la ruta; nada cuando no la hay (raíz o ruta vacía).
std::optional<std::filesystem::path> carpeta_padre(const std::filesystem::path& ruta);
// Extensión en minúsculas sin el punto; vacía si falta o no es texto válido.
std::string extension_minusculas(const std::filesystem::path& ruta);
// Nombre sin extensión; nada cuando falta o no es texto válido.
std::optional<std::string> tallo(const std::filesystem::path& ruta);
// El tallo en minúsculas; vacío cuando falta o no es texto válido.
std::string tallo_minusculas(const std::filesystem::path& ruta);

bool contiene(std::string_view texto, std::string_view fragmento);
bool empieza_con(std::string_view texto, std::string_view prefijo);
bool termina_con(std::string_view texto, std::string_view sufijo);
bool es_digito_ascii(char c);

}  // namespace ridazer::biblioteca
