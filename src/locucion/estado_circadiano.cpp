/*
 * Derives circadian metrics for an hour from three shared atomic cells. A fixed mode or the hour
 * picks one of four quadrants with a tempo range, and the entropy in centibits picks a zone and a
 * fatigue label; the metrics are then written as compact JSON by hand.
 */
#include "locucion/estado_circadiano.h"

#include "comun/numeros_json.h"

namespace ridazer::locucion {

namespace {

struct Cuadrante {
    std::string_view nombre;
    double bpm_min;
    double bpm_max;
};

// Indexed by cuadrante_id 0..3, matching the fixed ModoCircadiano values.
constexpr Cuadrante CUADRANTES[4] = {
    {"Amanecer (Despertar Armónico)", 85.0, 112.0},
    {"Tarde Lounge (Plenitud Dinámica)", 100.0, 126.0},
    {"Noche Audiófila (Calidez y Contemplación)", 72.0, 102.0},
    {"Madrugada Nocturna (Mínima Fatiga)", 55.0, 78.0},
};

// Hours 6–11 give 0, 12–18 give 1, 19–23 give 2, and 0–5 give 3.
std::uint8_t cuadrante_de_hora(std::uint8_t h) {
    if (h >= 6 && h <= 11) return 0;
    if (h >= 12 && h <= 18) return 1;
    if (h >= 19 && h <= 23) return 2;
    return 3;
}

}  // namespace

std::string referencia_libro_cortex() { return std::string(AUTOR_CORTEX) + " Vol 1, Cap. 9"; }

EstadoCortex crear_estado_cortex() {
    return EstadoCortex{
        std::make_shared<std::atomic<std::uint8_t>>(static_cast<std::uint8_t>(ModoCircadiano::Auto)),
        std::make_shared<std::atomic<std::uint32_t>>(210),
        std::make_shared<std::atomic<std::uint64_t>>(0),
    };
}

MetricasCircadianas calcular_metricas_circadianas(const EstadoCortex& estado, std::uint8_t hora) {
    MetricasCircadianas m;
    // For example, hour 25 becomes 1 and falls in quadrant 3.
    const auto h = static_cast<std::uint8_t>(hora % 24);
    m.hora_calculada = h;
    const std::uint8_t modo = estado.modo_circadiano->load();
    // Modes 0..3 fix the quadrant; Auto (255) and every other value above 3 use the hour.
    m.cuadrante_id = modo <= 3 ? modo : cuadrante_de_hora(h);
    const Cuadrante& c = CUADRANTES[m.cuadrante_id];
    m.cuadrante_nombre = c.nombre;
    m.bpm_rango_min = c.bpm_min;
    m.bpm_rango_max = c.bpm_max;

    m.entropia_bits = static_cast<double>(estado.entropia_centibits->load()) / 100.0;
    // Below 1.5 is subcritical, 1.5 through 2.6 inclusive is golden, and above that is
    // hyperentropic; 260 centibits gives 2.6 and stays golden, while 261 does not.
    if (m.entropia_bits < 1.5) {
        m.zona_entropica = "Subcrítica (Monotonía)";
        m.fatiga_auditiva_estimada = "Baja (Posible hastío por repetición)";
    } else if (m.entropia_bits <= 2.6) {
        m.zona_entropica = "Zona Dorada de " + std::string(AUTOR_CORTEX) + " (Óptima)";
        m.fatiga_auditiva_estimada = "Mínima / Nula (Inmersión Cóclea Balanceada)";
    } else {
        m.zona_entropica = "Hiperentrópica (Dispersión)";
        m.fatiga_auditiva_estimada = "Alta (Sobresalto y dispersión de atención)";
    }
    m.transiciones_evaluadas = estado.transiciones_evaluadas->load();
    return m;
}

std::string serializar_metricas_circadianas(const MetricasCircadianas& m) {
    std::string s = "{\"cuadrante_id\":" + std::to_string(m.cuadrante_id) + ",\"cuadrante_nombre\":";
    comun::escribir_texto_json(s, m.cuadrante_nombre);
    s += ",\"hora_calculada\":" + std::to_string(m.hora_calculada);
    s += ",\"entropia_bits\":" + comun::json_doble(m.entropia_bits) + ",\"zona_entropica\":";
    comun::escribir_texto_json(s, m.zona_entropica);
    s += ",\"bpm_rango_min\":" + comun::json_doble(m.bpm_rango_min);
    s += ",\"bpm_rango_max\":" + comun::json_doble(m.bpm_rango_max) + ",\"fatiga_auditiva_estimada\":";
    comun::escribir_texto_json(s, m.fatiga_auditiva_estimada);
    s += ",\"transiciones_evaluadas\":" + std::to_string(m.transiciones_evaluadas) + "}";
    return s;
}

std::string json_metricas_circadianas_hora(std::uint8_t hora) {
    // A fresh state always has mode Auto, 210 centibits and 0 transitions, so this answer is
    // always in the golden zone, with the quadrant chosen by the hour.
    return serializar_metricas_circadianas(calcular_metricas_circadianas(crear_estado_cortex(), hora));
}

}  // namespace ridazer::locucion
