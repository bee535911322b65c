#pragma once
// Topología del procesador y blindaje de los dos hilos que sostienen el sonido
// (el hilo de render del motor y el hilo del stream de la salida principal):
// cada uno fijado a un procesador lógico propio, con prioridad de tiempo real y
// la holgura mínima de temporizador mientras vive su guarda.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plataforma/silicio.h"

namespace ridazer::motor {

inline constexpr std::string_view NOMBRE_CPU_DEFECTO = "Intel(R) Core(TM) Processor";

struct TopologiaSilicio {
    std::string nombre_cpu;
    std::uint64_t logicos = 8;
    std::uint64_t nucleos_p = 0;
    std::uint64_t nucleos_e = 0;
    std::uint64_t mascara_p = 0;
    std::uint64_t mascara_e = 0;
    std::uint64_t pcore_audio = 0;
    std::uint64_t pcore_dac = 0;
};

// Se calcula una vez al arrancar, antes de cualquier objeto de audio. Nunca falla.
TopologiaSilicio detectar_pcore();

// --- Piezas puras de detectar_pcore (las pruebas las llaman directamente) ---

// Nombre a partir de los 48 bytes de la marca CPUID: UTF-8 válido, recortado
// de blancos, luego de NUL en ambos extremos, luego de blancos otra vez; si no
// queda nada (o no hay marca), NOMBRE_CPU_DEFECTO.
std::string nombre_cpu_desde_marca(const std::optional<std::array<char, 48>>& marca);

// Núcleos P/E, máscaras y la pareja de procesadores elegida, a partir de los
// núcleos físicos que informa el sistema y de `logicos`. Sin ningún núcleo de
// rendimiento informado se usa la tabla por número de procesadores lógicos.
TopologiaSilicio derivar_topologia(std::string nombre_cpu, std::uint64_t logicos,
                                   std::span<const plataforma::NucleoFisico> nucleos);

// Lleva `pcore_audio` y `pcore_dac` a procesadores en los que el proceso puede
// correr: un índice no permitido pasa al mayor permitido por debajo de él (o
// al menor permitido), y los dos quedan distintos mientras haya más de uno.
void ajustar_a_cpus_permitidas(TopologiaSilicio& topologia, std::span<const std::uint32_t> permitidas);

// Filas etiqueta/valor de la topología para el informe de arranque, y ese
// informe enmarcado tal como se imprime en la salida estándar.
std::vector<std::pair<std::string, std::string>> filas_topologia(const TopologiaSilicio& topologia);
std::vector<std::string> banner_silicio(const TopologiaSilicio& topologia);
void imprimir_banner_silicio(const TopologiaSilicio& topologia);

// --- Blindaje ---

// Guarda de un hilo blindado. Al soltarse (en el mismo hilo que la creó)
// devuelve la holgura de temporizador anterior; la afinidad y la prioridad
// se quedan. Un hilo que termina se lleva su registro con él.
class BlindajeHilo {
public:
    BlindajeHilo() = default;
    BlindajeHilo(std::optional<unsigned long> handle_mmcss, std::uint64_t nucleo, std::uint64_t mascara,
                 bool prioridad_ok);
    ~BlindajeHilo();
    BlindajeHilo(BlindajeHilo&& otro) noexcept;
    BlindajeHilo& operator=(BlindajeHilo&& otro) noexcept;
    BlindajeHilo(const BlindajeHilo&) = delete;
    BlindajeHilo& operator=(const BlindajeHilo&) = delete;

    // El registro (la holgura anterior), o nada.
    std::optional<unsigned long> handle_mmcss;
    std::uint64_t nucleo = 0;
    std::uint64_t mascara = 0;
    bool mmcss_activo = false;
    bool prioridad_ok = false;

private:
    void soltar();
    long hilo_ = 0;
};

// Blinda el hilo que llama: afinidad al procesador `nucleo` (módulo 64),
// SCHED_FIFO (o, si se niega, un valor nice con su aviso) y holgura mínima de
// temporizador; imprime la línea de blindaje con `etiqueta`. Nunca falla:
// cada paso que falla avisa y los siguientes se ejecutan igual.
BlindajeHilo blindar_hilo_audio(std::uint64_t nucleo, std::string_view etiqueta);

// La línea que imprime blindar_hilo_audio (sin el emoji ni la etiqueta).
std::string texto_blindaje(std::uint64_t nucleo, std::uint64_t mascara, bool mmcss_activo, std::uint32_t indice);

}  // namespace ridazer::motor
