#pragma once
// Lo que el motor lee de una `PistaEnRam`: los datos que se copian una vez al
// instalarla en un deck y el acceso a sus muestras que usan los decks.
// `datos_pista_motor` se define junto a `PistaEnRam`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "comun/resultado.h"

namespace ridazer::motor {

class PistaEnRam;

// Las muestras de una pista tal como las lee un deck: estéreo intercalado f32
// que sólo crece mientras el decodificador de fondo trabaja. Ninguna
// operación espera nunca (es la lectura del hilo de tiempo real).
class MuestrasPista {
public:
    virtual ~MuestrasPista() = default;
    // ¿Está ya toda la pista? (Léase antes que `decodificadas`: una vez
    // completa, la cuenta ya es la final.)
    virtual bool completa() const = 0;
    // Muestras intercaladas ya decodificadas; nunca disminuye.
    virtual std::uint64_t decodificadas() const = 0;
    // Copia hasta destino.size() muestras desde la muestra `desde`; devuelve
    // cuántas copió (0 si `desde` no está aún decodificada).
    virtual std::size_t copiar(std::uint64_t desde, std::span<float> destino) const = 0;
};

struct DatosPistaMotor {
    std::string ruta;                // para la línea de carga
    std::uint32_t tasa = 0;          // Hz de la pista
    double offset_segundos = 0.0;    // inicio dentro del archivo (pistas de hoja CUE)
    double duracion_segundos = 0.0;  // segundos_en_ram
    bool lossy = false;
    float ganancia_sonoridad = 1.0f;
    double tamano_mb = 0.0;
    double sonoridad_db = 0.0;
    std::shared_ptr<const MuestrasPista> muestras;  // lo que leen los decks
};

DatosPistaMotor datos_pista_motor(const PistaEnRam& pista);

// Carga una pista en RAM (precargar_en_ram) en un asa compartida: la cabeza
// ya decodificada, el resto en camino. Sólo la llama el trabajador de precarga.
comun::Resultado<std::shared_ptr<PistaEnRam>> cargar_pista_en_ram(const std::string& ruta, double offset_segundos,
                                                                  double duracion_conocida);

}  // namespace ridazer::motor
