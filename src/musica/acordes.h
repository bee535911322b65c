#pragma once
// Herramientas de acordes de guitarra: el paso de un cifrado entre notación
// inglesa (C D E F G A B) y latina (Do Re Mi Fa Sol La Si), las formas de
// guitarra conocidas, la rugosidad psicoacústica de una forma (partiales por
// pares con la curva de Plomp–Levelt sobre la banda crítica de Zwicker y
// Terhardt), la elección de la forma más consonante y su diagrama SVG.
// Funciones puras: ninguna falla ni toca nada fuera de sus argumentos.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::musica {

// ---------------------------------------------------------------- notación
// Una nota con su sufijo (sin barra). `a_latino`: true de inglés a latino.
std::string traducir_nota(std::string_view texto, bool a_latino);
// Un cifrado entero, recortado; un acorde con barra se traduce por partes.
std::string traducir_cifrado(std::string_view cifrado, bool a_latino);

// ---------------------------------------------------------------- formas
inline constexpr std::uint8_t CUERDA_MUTEADA = 255;  // todo valor desde 128 cuenta como muteada

struct FormaAcorde {
    std::string simbolo;                   // inglés: "Am", "C/G", "E (Cej. 7)"
    std::string nombre;                    // latino: "Lam", "Do/Sol", "Mi (Cej. 7)"
    std::array<std::uint8_t, 6> trastes{};  // de la 6.ª (Mi grave) a la 1.ª; 0 al aire
    std::uint8_t cejilla = 0;              // traste de la cejilla; 0 sin cejilla
};

struct ConsonanciaDigitacion {
    std::vector<double> frecuencias;  // Hz de las cuerdas que suenan, de la 6.ª a la 1.ª
    std::string etiqueta;
    double rugosidad = 0.0;             // a tres decimales
    double puntuacion = 100.0;          // de 5 a 100, a un decimal
    double rugosidad_centesimas = 0.0;  // a dos decimales
};

struct DigitacionElegida {
    FormaAcorde forma;
    ConsonanciaDigitacion consonancia;
};

// Las 58 formas de la tabla, en su orden.
std::vector<FormaAcorde> construir_tabla_formas();
// Las formas candidatas para un cifrado (inglés o latino); nunca vacía: un
// acorde desconocido da una forma con las seis cuerdas muteadas.
std::vector<FormaAcorde> candidatos_digitacion(std::string_view cifrado);
// Rugosidad, puntuación y etiqueta de una forma con esa referencia de La4.
ConsonanciaDigitacion evaluar_rugosidad(const FormaAcorde& forma, double a4_hz);
// La candidata de mejor puntuación (la primera ante un empate).
DigitacionElegida mejor_digitacion(std::string_view cifrado, double a4_hz);

// ---------------------------------------------------------------- sonido
// Las seis cuerdas al aire (Mi grave a Mi agudo), en Hz, para sonar un acorde.
inline constexpr std::array<double, 6> CUERDAS_AL_AIRE_HZ{82.4069, 110.0, 146.8324, 195.9977, 246.9417, 329.6276};
// Las frecuencias de las seis cuerdas de un acorde para sonarlo (0 en una
// cuerda muteada): una forma abierta de la tabla propia si el nombre,
// recortado y en mayúsculas, es uno de los suyos (inglés o latino); si no, la
// primera candidata de `candidatos_digitacion` para el nombre tal cual. Nada
// si no hay candidata o todas sus cuerdas están muteadas.
std::optional<std::vector<double>> frecuencias_acorde(std::string_view nombre);

// ---------------------------------------------------------------- diagrama
// Diagrama SVG de 110 × 135 con el símbolo, el nombre, la cejuela (o la línea
// fina y "Fr." con el traste de partida), los trastes, las cuerdas, las marcas
// al aire y muteadas y un punto por cuerda pisada. Una forma que no cabe en
// las cuatro filas desde su cejilla (o desde el primer traste) se dibuja desde
// su traste pisado más bajo, para no perder ninguna nota.
std::string dibujar_diagrama_acorde(const FormaAcorde& forma);

}  // namespace ridazer::musica
