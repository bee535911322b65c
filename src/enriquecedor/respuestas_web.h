#pragma once
// Lectura estricta de las respuestas JSON de los servicios web: un solo valor
// JSON (con blancos detrás); una clave que el registro lista y aparece dos
// veces en un mismo objeto deja ilegible toda la respuesta. Quien llama mira
// después los tipos de los campos listados con los ayudantes de abajo.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ridazer::enriquecedor {

// Nada si el texto no es un valor JSON o repite en un objeto una de `claves`.
std::optional<nlohmann::json> leer_json_estricto(std::string_view texto, std::initializer_list<std::string_view> claves);

// Un campo opcional de texto: falta o null → nada; texto → su valor; otro tipo → ilegible.
struct CampoTexto {
    bool legible = true;
    std::optional<std::string> valor;
};
CampoTexto campo_texto(const nlohmann::json& objeto, const char* clave);

}  // namespace ridazer::enriquecedor
