// Estado circadiano: cuadrante por hora o por modo fijo, zona entrópica y la
// forma JSON que contesta "/api/circadiano".
#include <gtest/gtest.h>

#include <string>

#include "locucion/estado_circadiano.h"

using namespace ridazer::locucion;

// A fresh state starts in mode 255, which the other tests treat as automatic, hour-driven
// selection, with 210 centibits of entropy and no evaluated transitions.
TEST(EstadoCircadiano, ValoresIniciales) {
    const EstadoCortex e = crear_estado_cortex();
    EXPECT_EQ(e.modo_circadiano->load(), 255);
    EXPECT_EQ(e.entropia_centibits->load(), 210u);
    EXPECT_EQ(e.transiciones_evaluadas->load(), 0u);
}

// Each case sets the mode and hour and expects the quadrant, the reported hour, and that
// quadrant's name and BPM range. With mode 255, hour 30 becomes 30 mod 24 = 6, which gives
// quadrant 0. Mode 2 forces quadrant 2, and mode 7 is above 3 so the hour decides.
TEST(EstadoCircadiano, CuadrantePorHoraYPorModo) {
    struct Caso {
        std::uint8_t modo, hora, cuadrante, hora_calculada;
    } casos[] = {
        {255, 5, 3, 5},  {255, 6, 0, 6},   {255, 11, 0, 11}, {255, 12, 1, 12}, {255, 18, 1, 18},
        {255, 19, 2, 19}, {255, 23, 2, 23}, {255, 0, 3, 0},   {255, 30, 0, 6},  // la hora, módulo 24
        {2, 9, 2, 9},                                                           // modo fijo
        {7, 9, 0, 9},                                                           // por encima de 3: AUTO
    };
    const std::string nombres[] = {"Amanecer (Despertar Armónico)", "Tarde Lounge (Plenitud Dinámica)",
                                   "Noche Audiófila (Calidez y Contemplación)", "Madrugada Nocturna (Mínima Fatiga)"};
    // BPM bounds per quadrant index, in the same order as the names.
    const double rangos[][2] = {{85.0, 112.0}, {100.0, 126.0}, {72.0, 102.0}, {55.0, 78.0}};
    for (const auto& c : casos) {
        // A new state for each case, so no stored mode carries over into the next case.
        EstadoCortex e = crear_estado_cortex();
        e.modo_circadiano->store(c.modo);
        const auto m = calcular_metricas_circadianas(e, c.hora);
        EXPECT_EQ(m.cuadrante_id, c.cuadrante) << int(c.modo) << " " << int(c.hora);
        EXPECT_EQ(m.hora_calculada, c.hora_calculada);
        EXPECT_EQ(m.cuadrante_nombre, nombres[c.cuadrante]);
        EXPECT_EQ(m.bpm_rango_min, rangos[c.cuadrante][0]);
        EXPECT_EQ(m.bpm_rango_max, rangos[c.cuadrante][1]);
    }
}

// The Golden Zone includes both ends, 150 and 260 centibits, while 149 and 261 fall outside. The
// bits value is centibits divided by 100, e.g. 149 gives 1.49.
TEST(EstadoCircadiano, ZonasEntropicas) {
    const std::string dorada = "Zona Dorada de " + std::string(AUTOR_CORTEX) + " (Óptima)";
    struct Caso {
        std::uint32_t centibits;
        double bits;
        std::string zona, fatiga;
    } casos[] = {
        {149, 1.49, "Subcrítica (Monotonía)", "Baja (Posible hastío por repetición)"},
        {150, 1.5, dorada, "Mínima / Nula (Inmersión Cóclea Balanceada)"},
        {260, 2.6, dorada, "Mínima / Nula (Inmersión Cóclea Balanceada)"},
        {261, 2.61, "Hiperentrópica (Dispersión)", "Alta (Sobresalto y dispersión de atención)"},
    };
    for (const auto& c : casos) {
        EstadoCortex e = crear_estado_cortex();
        e.entropia_centibits->store(c.centibits);
        // The transition count is copied into the metrics unchanged.
        e.transiciones_evaluadas->store(17);
        const auto m = calcular_metricas_circadianas(e, 9);
        EXPECT_EQ(m.entropia_bits, c.bits);
        EXPECT_EQ(m.zona_entropica, c.zona) << c.centibits;
        EXPECT_EQ(m.fatiga_auditiva_estimada, c.fatiga);
        EXPECT_EQ(m.transiciones_evaluadas, 17u);
    }
}

// The route body uses the initial state: 210 centibits printed as 2.1 bits, Golden Zone, zero
// transitions. BPM bounds always print with one decimal, e.g. 85.0.
TEST(EstadoCircadiano, CuerpoDeLaRutaPorHora) {
    const std::string comun_cola = "\"entropia_bits\":2.1,\"zona_entropica\":\"Zona Dorada de " + std::string(AUTOR_CORTEX) +
                                   " (Óptima)\",";
    EXPECT_EQ(json_metricas_circadianas_hora(9),
              "{\"cuadrante_id\":0,\"cuadrante_nombre\":\"Amanecer (Despertar Armónico)\",\"hora_calculada\":9," +
                  comun_cola +
                  "\"bpm_rango_min\":85.0,\"bpm_rango_max\":112.0,\"fatiga_auditiva_estimada\":\"Mínima / Nula "
                  "(Inmersión Cóclea Balanceada)\",\"transiciones_evaluadas\":0}");
    EXPECT_EQ(json_metricas_circadianas_hora(13),
              "{\"cuadrante_id\":1,\"cuadrante_nombre\":\"Tarde Lounge (Plenitud Dinámica)\",\"hora_calculada\":13," +
                  comun_cola +
                  "\"bpm_rango_min\":100.0,\"bpm_rango_max\":126.0,\"fatiga_auditiva_estimada\":\"Mínima / Nula "
                  "(Inmersión Cóclea Balanceada)\",\"transiciones_evaluadas\":0}");
}
