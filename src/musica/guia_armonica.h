#pragma once
// La guía armónica de una pista sin letra: un texto LRC hecho del análisis
// acústico (título, tonalidad y tempo, y el acorde de cada segundo paso con el
// que le sigue y su sección), en dos formas: la principal, con los nombres de
// sección del análisis, y la española, con las etiquetas traducidas. Y las dos
// pruebas inversas: si una letra guardada es una guía (o nada) y si tiene la
// forma exacta de las guías de este programa.
//
// Funciones puras: ninguna falla ni guarda estado.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "musica/analizador_acustico_offline.h"

namespace ridazer::musica {

struct GuiaArmonica {
    std::string letra_original;  // líneas unidas por "\n", sin salto tras la última
    std::string letra_espanol;
};

// Nombre de sección → su forma española (coincidencia exacta de todo el nombre).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ETIQUETAS_SECCION = {{
    {"Intro", "Introduccion"},
    {"Verse", "Estrofa"},
    {"Chorus", "Estribillo"},
    {"Bridge", "Puente"},
    {"Solo", "Solo Instrumental"},
    {"Outro", "Cierre"},
}};

// Nombre de un paso anterior a toda sección.
inline constexpr std::string_view SECCION_SIN_NOMBRE = "Compas Armonico";

GuiaArmonica generar_guia_armonica(std::string_view interprete, std::string_view titulo, const AnalisisAcustico& a);

// ¿Se trata esta letra como guía generada (o como ninguna letra)?
bool es_guia_generada(std::string_view letra);

// ¿Tiene la letra la forma de las guías de `generar_guia_armonica`? (primera
// línea "[00:00.00] …(Guia Armonica y Acordes)" o "…(Pista Instrumental)",
// segunda línea "[00:03.50] [").
bool es_guia_propia(std::string_view letra);

}  // namespace ridazer::musica
