#pragma once
// El proceso: el gancho de pánico (informe en stderr y en "ridazer_crash.log"),
// los ajustes de proceso del arranque y los banners de consola que el arranque
// imprime entre sus pasos.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ridazer::nucleo {

// El sitio de quien llama. Con g++ es std::source_location; clang 14 sobre la
// libstdc++ de Debian 12 (las compilaciones con sanitizadores y fuzzing) no lo
// trae, y la misma forma sale de sus builtins.
#if defined(__cpp_lib_source_location)
using LugarFuente = std::source_location;
#else
struct LugarFuente {
    static constexpr LugarFuente current(const char* archivo = __builtin_FILE(),
                                         std::uint_least32_t linea = __builtin_LINE(),
                                         std::uint_least32_t columna = __builtin_COLUMN()) noexcept {
        LugarFuente l;
        l.archivo_ = archivo;
        l.linea_ = linea;
        l.columna_ = columna;
        return l;
    }
    constexpr const char* file_name() const noexcept { return archivo_; }
    constexpr std::uint_least32_t line() const noexcept { return linea_; }
    constexpr std::uint_least32_t column() const noexcept { return columna_; }

private:
    const char* archivo_ = "";
    std::uint_least32_t linea_ = 0;
    std::uint_least32_t columna_ = 0;
};
#endif

inline constexpr std::string_view ARCHIVO_INFORME_FALLO = "ridazer_crash.log";

// "CRITICAL ERROR (PANIC):\n<descripción>\n"
std::string informe_fallo(std::string_view descripcion);

// "<archivo>:<línea>:<columna>: " del sitio dado, con la ruta desde src/.
std::string lugar_de(const LugarFuente& donde);

// Un fallo fatal del propio programa (el arranque que no puede seguir): el
// informe lleva delante el archivo, la línea y la columna de quien llama.
// Escribe el informe en stderr (con un salto de línea más) y en el registro de
// fallos del directorio de trabajo, o en el que fijó preparar_carpetas_programa
// (lo crea o lo vacía). Un registro que no se
// puede escribir se salta. Los informes simultáneos de varios hilos no se
// mezclan: el registro guarda uno entero, el último.
void gancho_panico(std::string_view descripcion, LugarFuente donde = LugarFuente::current());

// Instala el gancho para std::terminate, las señales fatales (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) y los fallos que terminan un hilo trabajador.
// Tras una señal o un terminate el proceso termina con la señal (código no
// cero); un hilo trabajador que falla termina solo y el programa sigue.
void instalar_gancho_panico();

// Las carpetas del programa (plataforma/carpetas_programa.h). Con la carpeta
// del ejecutable sin escritura y ninguna base hecha: crea las carpetas XDG,
// hace de la de datos la carpeta de trabajo (ahí van las cachés y las voces),
// lleva allí el registro de fallos, vuelve absoluto `archivo_inicial` (era
// relativo a la carpeta de trabajo anterior), imprime una línea con ambas y
// devuelve la ruta de la base. Nada: los sitios de siempre (también si la
// carpeta XDG no se pudo preparar, lo que se avisa).
std::optional<std::filesystem::path> preparar_carpetas_programa(std::optional<std::string>& archivo_inicial);

// Ajustes de proceso del arranque (pasos 4 a 6): los hijos mueren con el
// reproductor, primer banner, memoria de trabajo (mejor esfuerzo). Nada falla.
void preparar_proceso();

// --- Banners -------------------------------------------------------------

// Columnas que ocupa un texto en la consola (los emoji cuentan dos).
std::size_t ancho_visual(std::string_view texto);

// Un marco de 62 columnas: título y filas "etiqueta : valor".
std::vector<std::string> marco_banner(std::string_view titulo,
                                      const std::vector<std::pair<std::string, std::string>>& filas);
void imprimir_marco(std::string_view titulo, const std::vector<std::pair<std::string, std::string>>& filas);

void banner_inicio();

struct DatosBannerSalida {
    bool modo_exclusivo = true;
    bool control_directo = true;
    std::uint32_t buffer_frames = 256;
    std::uint32_t frecuencia = 48000;
};
void banner_salida_arranque(const DatosBannerSalida& d);

// El ecualizador recién creado: perfil, modo de canales y las bandas de 40 Hz,
// 1 kHz y 4 kHz en dB.
void banner_ecualizador(std::string_view perfil, bool enlazado, float db_40, float db_1k, float db_4k);

// Veredicto del karaoke por el nivel del micrófono: puntuación y texto.
std::pair<float, std::string_view> veredicto_karaoke(float nivel);
void banner_karaoke(bool cancelacion_voz, std::string_view imagen, bool microfono_abierto,
                    std::string_view invitacion, float nivel);

void banner_purificador(bool dither, float reverb, float delay_ms, float feedback);
void banner_insignia(std::string_view tema);

void banner_biblioteca(std::string_view carpeta, std::uint64_t total_pistas,
                       const std::optional<std::string>& primera_pista);

struct DatosBannerBeta {
    std::uint64_t llamadas = 0;
    std::uint64_t ultimo_us = 0;
    std::uint32_t lentas = 0;
    std::uint64_t contador = 0;
    bool pureza = true;
    std::uint32_t rescates = 0;
};
void banner_beta(const DatosBannerBeta& d);

struct DatosBannerRemoto {
    std::string ip_lan;
    std::uint16_t puerto = 0;
    std::optional<std::string> ip_malla;  // dirección de la VPN en malla, si la hay
    std::string nombre_malla;
    std::string nombre_equipo;
};
// `con_ventana` falso: sin pantalla, la línea final anuncia la página por HTTP.
void banner_remoto(const DatosBannerRemoto& d, bool con_ventana);
void lineas_ventana_activa();

}  // namespace ridazer::nucleo
