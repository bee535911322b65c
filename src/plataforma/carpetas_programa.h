#pragma once
// Dónde guarda el programa lo suyo: la base de la biblioteca, las cachés
// ("cache_revista", "cache_anuncios"), las voces ("voces_locales") y el
// registro de fallos. Los sitios de siempre (la base junto al ejecutable, lo
// demás en la carpeta de trabajo, que la entrada de escritorio fija en la del
// ejecutable) se mantienen mientras sirven. Con la carpeta del ejecutable sin
// permiso de escritura (una copia instalada) y ninguna base ya hecha, los datos
// van a $XDG_DATA_HOME/ridazer y el registro de fallos a $XDG_STATE_HOME/ridazer.
#include <filesystem>
#include <optional>
#include <string>

namespace ridazer::plataforma {

inline constexpr const char* NOMBRE_CARPETA_PROGRAMA = "ridazer";

// Lo que decide el sitio, leído del proceso y del entorno.
struct SituacionCarpetas {
    bool ejecutable_escribible = true;    // la carpeta del ejecutable admite archivos nuevos
    bool base_junto_ejecutable = false;   // ya hay una base junto al ejecutable
    bool base_en_trabajo = false;         // ya hay una base en la carpeta de trabajo
    std::optional<std::string> xdg_data_home, xdg_state_home, home;
};

struct CarpetasXdg {
    std::filesystem::path datos;   // base, cachés y voces
    std::filesystem::path estado;  // registro de fallos
};

// Nada: los sitios de siempre (también cuando no hay HOME ni XDG utilizables).
// Una variable XDG vacía o no absoluta se ignora, como manda XDG; sin
// XDG_STATE_HOME ni HOME el registro de fallos va con los datos.
std::optional<CarpetasXdg> elegir_carpetas_programa(const SituacionCarpetas& s);

// La situación del proceso en marcha: /proc/self/exe, access(W_OK) sobre su
// carpeta (un montaje de sólo lectura lo niega también a root), la base
// `nombre_base` junto a él y en la carpeta de trabajo, y el entorno.
SituacionCarpetas situacion_carpetas_proceso(const std::string& nombre_base);

}  // namespace ridazer::plataforma
