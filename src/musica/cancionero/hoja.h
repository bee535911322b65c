#pragma once
// El archivo de una hoja del cancionero: cómo se escribe al guardarla desde la
// página ("Artista - Título.md" con su cabecera entre "---") y cómo se lee
// cualquier hoja de la carpeta (cabecera, directivas ChordPro, nombre del
// archivo, formato). Lo puro está separado de la escritura al disco.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "comun/resultado.h"

namespace ridazer::musica {

// Los valores de la cabecera de un archivo de hoja.
struct CabeceraHoja {
    std::string titulo;
    std::string artista;
    std::optional<std::string> tonalidad;  // ausente: la línea va vacía entre comillas
    std::string afinacion;
    std::string formato;
};

// artista saneado + " - " + título saneado + ".md" (comillas, * / : < > ? \ | → "_").
std::string nombre_archivo_hoja(std::string_view artista, std::string_view titulo);
// "---", title, artist, key, tuning y format entre comillas dobles, "---", una
// línea vacía y el cuerpo con un salto de línea final. Un salto de línea dentro
// de un valor de la cabecera pasa a ser un blanco (rompería la cabecera).
std::string contenido_archivo_hoja(const CabeceraHoja& cabecera, std::string_view cuerpo);
// Escribe el archivo entero en la carpeta (reemplaza uno del mismo nombre sin
// dejarlo nunca a medias). Devuelve la ruta escrita.
comun::Resultado<std::filesystem::path> escribir_archivo_hoja(const std::filesystem::path& carpeta,
                                                              const CabeceraHoja& cabecera, std::string_view cuerpo);

// Lo que la importación saca de una hoja.
struct HojaLeida {
    std::string titulo;
    std::string artista;
    std::optional<std::string> tonalidad;
    std::string afinacion;
    std::string formato;    // el declarado, o "lacuerda_txt" si el cuerpo es de acordes sobre letra
    std::string contenido;  // las líneas del cuerpo unidas con "\n"
};

// Lee el texto de una hoja; `nombre` es el del archivo sin su extensión (nada
// si no es texto válido) y completa el título y el artista que falten.
HojaLeida leer_hoja(std::string_view texto, const std::optional<std::string>& nombre);

// ¿Es una línea de nombres de acordes? (al menos tres cuartos de sus palabras,
// en notación inglesa o latina, entre barras y paréntesis).
bool es_linea_de_acordes(std::string_view linea);

// Cada "\" seguido de "n" pasa a ser un salto de línea.
std::string normalizar_fin_de_linea(std::string_view texto);

}  // namespace ridazer::musica
