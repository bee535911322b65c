#pragma once
// Lo que el motor lee de una `PistaEnRam` fuera de la lectura de muestras
// (que es cosa de los decks): se copia una vez al instalar la pista en un deck.
// `datos_pista_motor` y `procesar_digicom_pista` se definen junto a
// `PistaEnRam`; mientras ese módulo no las defina, pista_motor_provisional.cpp
// da valores vacíos.
#include <cstdint>
#include <string>
#include <string_view>

namespace ridazer::motor {

class PistaEnRam;

struct DatosPistaMotor {
    std::string ruta;                // para la línea de carga
    std::uint32_t tasa = 0;          // Hz de la pista
    double offset_segundos = 0.0;    // inicio dentro del archivo (pistas de hoja CUE)
    double duracion_segundos = 0.0;  // segundos_en_ram
    bool lossy = false;
    float ganancia_sonoridad = 1.0f;
    double tamano_mb = 0.0;
    double sonoridad_db = 0.0;
};

DatosPistaMotor datos_pista_motor(const PistaEnRam& pista);

// Aplica en sitio una operación de muestras de DIGICOM ("fade", "dc_offset",
// "normalizar", "invertir_fase"). El motor sólo la llama con esos nombres.
void procesar_digicom_pista(PistaEnRam& pista, std::string_view operacion);

}  // namespace ridazer::motor
