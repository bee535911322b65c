#pragma once
// Estado circadiano del córtex: el modo del día (fijo o según la hora), la
// entropía de la escucha en centésimas de bit y las transiciones evaluadas, y
// las métricas que se derivan de ellos para una hora (cuadrante, tempo, zona
// entropíca y fatiga), con su forma JSON.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ridazer::locucion {

// Autor de la obra que citan la ayuda del lenguaje, la zona dorada y la
// insignia circadiana de la página.
inline constexpr std::string_view AUTOR_CORTEX = "Casimiro Ondaluz";
// "<autor> Vol 1, Cap. 9"
std::string referencia_libro_cortex();

// Valores de `modo_circadiano`; cualquiera por encima de 3 se comporta como AUTO.
enum class ModoCircadiano : std::uint8_t {
    Amanecer = 0,
    TardeLounge = 1,
    NocheAudiophila = 2,
    MadrugadaNocturna = 3,
    Auto = 255,
};

// Tres celdas atómicas, cada una compartida por su cuenta.
struct EstadoCortex {
    std::shared_ptr<std::atomic<std::uint8_t>> modo_circadiano;
    std::shared_ptr<std::atomic<std::uint32_t>> entropia_centibits;
    std::shared_ptr<std::atomic<std::uint64_t>> transiciones_evaluadas;
};

// AUTO (255), 2,10 bits (210) y ninguna transición.
EstadoCortex crear_estado_cortex();

// Campos en el orden de sus claves JSON.
struct MetricasCircadianas {
    std::uint8_t cuadrante_id = 0;
    std::string cuadrante_nombre;
    std::uint8_t hora_calculada = 0;
    double entropia_bits = 0.0;
    std::string zona_entropica;
    double bpm_rango_min = 0.0;
    double bpm_rango_max = 0.0;
    std::string fatiga_auditiva_estimada;
    std::uint64_t transiciones_evaluadas = 0;
};

// Lee cada celda una vez; no cambia nada. La hora se toma módulo 24.
MetricasCircadianas calcular_metricas_circadianas(const EstadoCortex& estado, std::uint8_t hora);
// Objeto JSON compacto, UTF-8 sin escapar, claves en el orden de los campos.
std::string serializar_metricas_circadianas(const MetricasCircadianas& m);

// Lo que contesta "/api/circadiano" para una hora: un estado nuevo (nada
// sobrevive entre peticiones), sus métricas y su JSON.
std::string json_metricas_circadianas_hora(std::uint8_t hora);

}  // namespace ridazer::locucion
