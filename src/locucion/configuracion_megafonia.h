#pragma once
// La configuración de megafonía de la que parte cada anuncio: las carpetas del
// sistema de anuncios (se crean al construirla), las claves de los servicios de
// voz en la nube (sólo del almacén de ajustes; sin ellas, ausentes) y los
// anuncios incorporados del local. Se construye una nueva para cada anuncio, en
// el hilo de la megafonía que lo atiende, y se suelta en cuanto el trabajo la copia.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::locucion {

inline constexpr std::string_view VOZ_MEGAFONIA = "es_AR-daniela-high";

// Claves del almacén de ajustes de donde salen las credenciales de la nube.
inline constexpr std::string_view AJUSTE_CLAVE_ELEVENLABS = "clave_api_elevenlabs";
inline constexpr std::string_view AJUSTE_CLAVE_OPENAI = "clave_api_openai";
inline constexpr std::string_view AJUSTE_TOKEN_LECTURA = "token_cliente_lectura_voz";

struct AnuncioPredefinido {
    std::string id;
    std::string nombre;
    std::string texto;
    std::string archivo_wav;  // id + ".wav"
    float duracion_seg = 0.0f;
};

struct ConfiguracionMegafonia {
    std::string voz_defecto;
    std::filesystem::path carpeta_cache;  // base / "cache_anuncios"
    std::filesystem::path carpeta_voces;  // base / "voces_locales"
    std::vector<AnuncioPredefinido> anuncios;
    // Credenciales: nunca se escriben en la consola.
    std::optional<std::string> clave_elevenlabs;
    std::optional<std::string> clave_openai;
    std::optional<std::string> token_lectura;
};

// Lee un ajuste del almacén (nada si no está).
using LectorAjustes = std::function<std::optional<std::string>(std::string_view clave)>;

// Crea "cache_anuncios" y "voces_locales" bajo `base` (un fallo se ignora) y
// rellena la configuración; las credenciales salen de `ajustes` si se da y no
// están vacías.
ConfiguracionMegafonia crear_configuracion_megafonia(const std::filesystem::path& base,
                                                     const LectorAjustes& ajustes = {});

// Una fila de la tabla de anuncios rápidos de los despachadores (IPC y HTTP):
// el id se compara exacto; cualquier otro, también el vacío, da la fila por omisión.
struct AnuncioRapido {
    std::string_view alerta;
    std::string_view texto;
};
AnuncioRapido anuncio_rapido(std::string_view id);

}  // namespace ridazer::locucion
