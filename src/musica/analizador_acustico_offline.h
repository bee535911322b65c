#pragma once
// Análisis acústico de un archivo, fuera del motor: tempo, tonalidad, un acorde
// cada dos segundos, el plan de secciones y si la pista es instrumental. Mira
// sólo los tres primeros minutos; el tono sale de la pendiente entre muestras
// vecinas y acordes y tonalidad de plantillas ponderadas. El compás es siempre
// "4/4".
//
// Sin estado: se puede llamar desde cualquier hilo. `analizar_archivo` bloquea
// a quien llama y, como cada análisis retiene hasta tres minutos de muestras,
// como mucho dos corren a la vez en todo el proceso (los demás esperan turno).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::musica {

struct AcordePaso {
    float t = 0.0f;                 // comienzo del paso, en segundos
    std::string c;                  // "C", "F#m7", "A#m6/9", "Gsus4"
    std::vector<std::uint8_t> pc;   // clases de altura (0 = C) en el orden de la plantilla
};

struct SeccionPaso {
    float t = 0.0f;  // comienzo, en segundos enteros
    std::string s;   // nombre de la sección
};

struct AnalisisAcustico {
    std::string tonalidad;  // "A Minor", "C Major"
    std::string compas = "4/4";
    std::vector<AcordePaso> acordes;
    std::vector<SeccionPaso> secciones;
    double bpm = 120.0;
    bool es_instrumental = false;
};

// Nombres de las doce raíces por clase de altura (sólo sostenidos).
inline constexpr std::array<std::string_view, 12> NOMBRES_RAIZ = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                  "F#", "G",  "G#", "A",  "A#", "B"};

struct PlantillaAcorde {
    std::string_view sufijo;
    std::uint8_t notas = 0;                // intervalos usados (3 a 5)
    std::array<std::uint8_t, 5> intervalos{};  // semitonos sobre la raíz, en orden
    std::array<float, 5> pesos{};
    int intervalo_umbral = -1;  // -1: sin umbral
    float umbral = 0.0f;        // lo que el perfil debe tener en ese intervalo
};

inline constexpr std::size_t NUM_PLANTILLAS = 16;
extern const std::array<PlantillaAcorde, NUM_PLANTILLAS> PLANTILLAS_ACORDE;

// Perfiles de tonalidad de Krumhansl y Kessler (tónica primero, sin normalizar).
extern const std::array<double, 12> PERFIL_MAYOR;
extern const std::array<double, 12> PERFIL_MENOR;

using PerfilAlturas = std::array<float, 12>;

struct Armonia {
    std::string tonalidad;
    std::vector<AcordePaso> acordes;
    std::vector<SeccionPaso> secciones;
    bool es_instrumental = true;
};

// Decodifica el archivo a mono (tres minutos y un paquete como mucho) y lo
// analiza. Errores: "No se pudo abrir <ruta>: <causa>", "Formato no soportado:
// <causa>", "No se halló pista de audio", "Fallo al instanciar decodificador:
// <causa>", "El archivo no produjo muestras de audio legibles".
comun::Resultado<AnalisisAcustico> analizar_archivo(const std::string& ruta);

// Tempo en pulsos por minuto a un decimal (120.0 con menos de 33.792 muestras).
double estimar_bpm(const std::vector<float>& mono, float frecuencia);
// Tonalidad, acordes, secciones e instrumental.
Armonia analizar_armonia(const std::vector<float>& mono, float frecuencia);

// --- Piezas del análisis, puras ---

// Un tempo crudo plegado una vez a 65..190 y redondeado a un decimal.
double tempo_plegado(float tempo_crudo);
// Puntuación de una plantilla sobre una raíz con el perfil normalizado; nada si
// el umbral de la plantilla no se alcanza.
std::optional<float> puntuar_plantilla(const PerfilAlturas& perfil, std::uint8_t raiz, const PlantillaAcorde& p);
// El acorde de mejor puntuación (el primero ante empates; "C" sin ninguno), con t = 0.
AcordePaso acorde_de_perfil(const PerfilAlturas& perfil);
// La tonalidad del perfil acumulado (sin normalizar).
std::string tonalidad_de_perfil(const std::array<double, 12>& perfil);
// Plan de secciones de una duración en segundos.
std::vector<SeccionPaso> plan_secciones(double duracion);

}  // namespace ridazer::musica
