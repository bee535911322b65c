#pragma once
// Sala FDN de la cadena maestra: ocho líneas de retardo de longitudes primas
// con una matriz de realimentación de Hadamard (sumas y restas), un paso bajo
// de un polo por línea (amortiguación) y una mezcla de igual potencia con la
// señal seca. Seis preajustes dan salas con nombre; un mensaje puede cambiar el
// RT60, la mezcla y la amortiguación.
//
// La memoria de las líneas (1 MiB) se reserva una vez, al crearla; sólo el
// hilo del motor la toca.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ridazer::motor {

inline constexpr std::size_t LINEAS_FDN = 8;
inline constexpr std::size_t MUESTRAS_LINEA_FDN = 16384;
inline constexpr std::uint64_t RETARDO_MAXIMO_FDN = MUESTRAS_LINEA_FDN - 1;
inline constexpr std::array<double, LINEAS_FDN> RETARDOS_BASE_FDN = {1039, 1249, 1487, 1753, 2069, 2399, 2777, 3181};
inline constexpr std::uint8_t PREAJUSTES_FDN = 7;  // 0 (apagada) a 6

struct ReverberadorFdn {
    std::vector<double> lineas;  // 8 × 16.384, una línea tras otra
    double rt60 = 0.85;          // s
    double mezcla = 0.15;        // parte húmeda, 0..1
    double amortiguacion = 0.28;
    double frecuencia_muestreo = 44100.0;  // max(tasa, 44.100)
    std::array<std::uint64_t, LINEAS_FDN> escritura{};
    std::array<std::uint64_t, LINEAS_FDN> retardos{};
    std::array<double, LINEAS_FDN> filtros{};
    std::array<double, LINEAS_FDN> ganancias{};
    bool activo = false;
    std::uint8_t preajuste = 0;

    // ¿Corre la etapa? (activa, con preajuste y con algo de mezcla)
    bool procesa() const { return activo && preajuste != 0 && mezcla > 0.0001; }
    void procesar(double& l, double& r);
    // Líneas, índices de escritura y estados de los filtros a cero.
    void limpiar_red();
};

// La sala de cada preajuste: la etiqueta que se imprime, su RT60 y su amortiguación.
struct PreajusteFdn {
    std::string_view etiqueta;
    double rt60;
    double amortiguacion;
};
const PreajusteFdn& preajuste_fdn(std::uint8_t preajuste);

// Retardos de las ocho líneas a la tasa dada (rates < 44.100 usan 44.100).
std::array<std::uint64_t, LINEAS_FDN> retardos_fdn(double fs);
// Red a cero, retardos y ganancias para la tasa, RT60 0,85, mezcla 0,15,
// amortiguación 0,28, apagada.
ReverberadorFdn crear_reverberador_fdn(double fs);
// Ganancia de cada línea para que la cola caiga 60 dB en rt60 segundos.
void actualizar_ganancias_fdn(ReverberadorFdn& fdn);
// Cambia la tasa: retardos y ganancias nuevos, red a cero.
void cambiar_tasa_fdn(ReverberadorFdn& fdn, double fs);
// Aplica un preajuste (0 apaga y vacía la red) con los valores que el mensaje
// trae (cada uno puede faltar); con la sala ya encendida, la cola sigue.
void configurar_recinto_fdn(ReverberadorFdn& fdn, std::uint8_t preajuste, std::optional<double> rt60,
                            std::optional<double> mezcla, std::optional<double> amortiguacion);

}  // namespace ridazer::motor
