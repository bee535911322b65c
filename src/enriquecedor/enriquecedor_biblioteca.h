#pragma once
// El enriquecedor de la biblioteca: un hilo de fondo que completa la base unas
// pocas filas cada vez, sólo mientras el usuario está quieto. Para un álbum,
// carátula e historia; para un intérprete, foto y biografía; para una pista,
// letra (archivo ".lrc", etiquetas o LRCLIB) con su traducción, análisis
// acústico, guía armónica si no hay letra, y los archivos ".lrc" y ".md" junto
// al audio, creados sólo si no existen. Cada fila tomada queda marcada como
// enriquecida; una cuya marca falla se recuerda y no se vuelve a trabajar.
//
// Sólo toma el cerrojo de la base, y sólo alrededor de cada sentencia; nunca el
// del gestor. No escribe en la consola.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "biblioteca/consultas_enriquecimiento.h"
#include "biblioteca/gestor_biblioteca.h"
#include "comun/resultado.h"
#include "enriquecedor/direcciones_web.h"
#include "musica/analizador_acustico_offline.h"

namespace ridazer::enriquecedor {

inline constexpr std::chrono::milliseconds PAUSA_ARRANQUE_ENRIQUECEDOR{2000};
inline constexpr std::int64_t LOTE_ENRIQUECIMIENTO = 8;
inline constexpr std::uint64_t VENTANA_ACTIVIDAD_MS = 2500;
inline constexpr std::chrono::milliseconds ESPERA_ACTIVIDAD_CICLO{400};
inline constexpr std::chrono::milliseconds ESPERA_ACTIVIDAD_FILA{350};
inline constexpr std::chrono::milliseconds PAUSA_TRAS_ALBUM{350};  // también tras un intérprete
inline constexpr std::chrono::milliseconds PAUSA_TRAS_PISTA{300};
inline constexpr std::chrono::milliseconds PAUSA_CICLO_ENRIQUECEDOR{10000};
inline constexpr double UMBRAL_PISTA_CONTINUA_S = 1800.0;
inline constexpr int NICE_ENRIQUECEDOR = 10;

// La letra de una pista continua (un álbum entero en un archivo).
extern const std::string_view LETRA_PISTA_CONTINUA;

struct EntornoEnriquecedor {
    DireccionesWeb direcciones;
    std::filesystem::path carpeta_cache = "cache_revista";  // con "covers" y "artists" dentro
    std::function<std::chrono::system_clock::time_point()> reloj;  // vacío: reloj de pared
    std::function<void(std::chrono::milliseconds)> dormir;        // vacío: dormir de verdad
};

// ¿Está el usuario activo? Nivel 1 a 3, o un sello no nulo más joven que la
// ventana (un sello del futuro cuenta como recién puesto; un reloj anterior a
// 1970, también como actividad).
bool usuario_activo(std::uint8_t nivel, std::uint64_t sello_ms, std::chrono::system_clock::time_point ahora);

// ¿Empiezan los bytes por la firma de un JPEG, PNG, GIF o WebP?
bool imagen_reconocida(std::span<const std::uint8_t> bytes);

// Crea el archivo con el texto sólo si no existía (O_EXCL); falso si existía o falló.
bool crear_archivo_nuevo(const std::filesystem::path& ruta, std::string_view texto);

// ¿Se marca la fila sin buscar nada? (comparación exacta de todo el texto)
bool titulo_album_solo_marcado(std::string_view titulo);
bool nombre_interprete_solo_marcado(std::string_view nombre);

// La hoja ".md" de una pista con su letra y, si lo hay, su análisis.
std::string hoja_pista(const biblioteca::PistaPendiente& p, std::string_view letra,
                       const musica::AnalisisAcustico* analisis);

// Lo que se guarda de una pista trabajada: la letra y, si lo hay, el análisis
// con sus listas ya escritas en JSON.
struct PistaEnriquecida {
    std::int64_t id = 0;
    std::string letra;
    std::optional<std::string> letra_espanol;
    bool sincronizada = false;
    const musica::AnalisisAcustico* analisis = nullptr;
    std::optional<std::string> acordes_json;
    std::optional<std::string> secciones_json;
};
// Las escrituras de la pista (quien llama tiene el cerrojo de la base): letra,
// análisis y marca. Verdadero si la marca quedó puesta.
bool guardar_pista_enriquecida(biblioteca::BaseDatosBiblioteca& bd, const PistaEnriquecida& p);

class Enriquecedor {
public:
    Enriquecedor(std::shared_ptr<biblioteca::BaseDatosCompartida> bd, EntornoEnriquecedor entorno);

    // Crea las dos carpetas de la caché (un fallo se ignora).
    void preparar_carpetas();
    // Un ciclo: álbumes, intérpretes y pistas pendientes. Verdadero si trabajó
    // alguna fila (las sólo marcadas, las continuas y las recordadas no cuentan).
    bool ciclo();
    // Duerme a pasos mientras el usuario esté activo.
    void esperar_inactividad(std::chrono::milliseconds paso);
    // Arranque, pausa y ciclos para siempre.
    [[noreturn]] void correr();

private:
    std::chrono::system_clock::time_point ahora() const;
    void dormir(std::chrono::milliseconds t) const;
    bool trabajar_album(const biblioteca::AlbumPendiente& a);
    bool trabajar_interprete(const biblioteca::InterpretePendiente& i);
    bool trabajar_pista(const biblioteca::PistaPendiente& p);
    bool marcar(std::string_view sql, const std::string* id_texto, std::int64_t id_pista);
    std::optional<std::string> bajar_imagen(const std::string& direccion, const std::filesystem::path& destino);

    std::shared_ptr<biblioteca::BaseDatosCompartida> bd_;
    EntornoEnriquecedor entorno_;
    std::filesystem::path carpeta_portadas_;
    std::filesystem::path carpeta_artistas_;
    std::unordered_set<std::string> albumes_fallidos_;
    std::unordered_set<std::string> interpretes_fallidos_;
    std::unordered_set<std::int64_t> pistas_fallidas_;
};

// El cuerpo del hilo (a prioridad baja); nunca vuelve.
[[noreturn]] void hilo_enriquecedor(std::shared_ptr<biblioteca::BaseDatosCompartida> bd, EntornoEnriquecedor entorno);

// Arranca "ruvuvor-izadavudodiz-araz" desacoplado. Error: "No se pudo iniciar
// el hilo del enriquecedor".
comun::ResultadoVacio iniciar_enriquecedor(std::shared_ptr<biblioteca::BaseDatosCompartida> bd,
                                           EntornoEnriquecedor entorno = {});

}  // namespace ridazer::enriquecedor
