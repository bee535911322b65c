#pragma once
// Las acciones de la página: lectores de parámetros, la tabla de acciones y
// las piezas puras de las acciones directas. manejar_ipc despacha aquí.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "locucion/configuracion_megafonia.h"
#include "nucleo/manejar_ipc.h"

namespace ridazer::nucleo {

// Los cinco lectores. Una clave ausente o con un valor de otra clase da nada.
// número: cualquier número JSON, como double.
std::optional<double> leer_numero(const nlohmann::json& mensaje, std::string_view clave);
// natural: entero JSON de 0 a 2^64-1 escrito sin fracción ni exponente.
std::optional<std::uint64_t> leer_natural(const nlohmann::json& mensaje, std::string_view clave);
// entero: entero JSON que cabe en 64 bits con signo (sin fracción ni exponente).
std::optional<std::int64_t> leer_entero(const nlohmann::json& mensaje, std::string_view clave);
// bandera: sólo true o false (ni 0, ni 1, ni textos).
std::optional<bool> leer_bandera(const nlohmann::json& mensaje, std::string_view clave);
// texto: una cadena JSON.
const std::string* leer_texto(const nlohmann::json& mensaje, std::string_view clave);

// double a float redondeando al más cercano (fuera de rango, ±infinito).
float a_float(double v);

// ¿Es una dirección absoluta http:// o https:// que se puede abrir?
bool es_direccion_web(std::string_view texto);
// Lo que "abrir_url" entrega al escritorio: la dirección web tal cual, o la
// ruta absoluta de una carpeta existente; nada para cualquier otra cosa.
std::optional<std::string> destino_abrible(std::string_view texto);

// Fila de la tabla de avisos rápidos (la misma de "/api/comando"). id ausente o
// no texto: nullptr (fila de "aviso_cocina").
locucion::AnuncioRapido aviso_rapido(const std::string* id);

// Alerta de "sintetizar_anuncio": "alerta" si es texto (vacío incluido); si no,
// "ninguno" cuando "chime" es false, y "chime_tubular" en cualquier otro caso.
std::string alerta_de_anuncio(const nlohmann::json& mensaje);

using locucion::VOZ_MEGAFONIA;

// Ejecuta la acción de ese nombre exacto (mayúsculas incluidas) sobre el
// mensaje ya leído como objeto; false si no existe tal acción.
bool despachar_accion_ipc(std::string_view accion, const nlohmann::json& mensaje,
                          ContextoIpc& contexto);

}  // namespace ridazer::nucleo
