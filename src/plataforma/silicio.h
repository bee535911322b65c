#pragma once
// Lo que el sistema dice del procesador y cómo se blinda un hilo de audio en
// Linux: marca por CPUID, procesadores que el proceso puede usar, núcleos
// físicos con su clase (rendimiento o eficiencia) leídos de /sys, afinidad,
// SCHED_FIFO, nice y la holgura de temporizador del hilo.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::plataforma {

// Los 48 bytes de la marca (hojas 0x80000002..4, registros EAX, EBX, ECX, EDX
// en little-endian), o nada cuando la hoja extendida más alta no pasa de 0x80000003.
std::optional<std::array<char, 48>> marca_cpuid();

// Procesadores lógicos en los que este proceso puede correr, ascendentes.
// Vacío si no se puede saber.
std::vector<std::uint32_t> cpus_permitidas();

// Un núcleo físico: la máscara de sus procesadores lógicos (los que pasan del
// bit 63 no caben y se omiten) y su clase de eficiencia (mayor que 0:
// núcleo de rendimiento; 0: núcleo de eficiencia o sin distinción).
struct NucleoFisico {
    std::uint64_t mascara = 0;
    std::uint8_t clase_eficiencia = 0;
};

// Núcleos físicos desde un árbol /sys (raíz "/sys" en el sistema real):
// hermanos de cada CPU en línea por topology/thread_siblings_list; clase 1 para
// los de devices/cpu_core y 0 para los de devices/cpu_atom (procesadores
// híbridos); si no existen, clase 1 para los de mayor cpu_capacity cuando las
// capacidades difieren. Sin distinción, todos quedan en clase 0. Vacío si no
// hay nada legible.
std::vector<NucleoFisico> nucleos_fisicos(const std::filesystem::path& raiz_sys = "/sys");

// Lista de CPU del núcleo ("0-3,8,10-11") → índices. Nada si no es válida.
std::optional<std::vector<std::uint32_t>> leer_lista_cpus(std::string_view texto);

// --- Hilo actual ---
// Fija la afinidad del hilo a un procesador lógico.
bool fijar_afinidad_hilo(std::uint32_t cpu);
// Política SCHED_FIFO (tiempo real) para el hilo; false si el sistema la niega.
bool prioridad_tiempo_real_hilo();
// Política normal (SCHED_OTHER) para el hilo: un hilo hereda la de quien lo
// crea, y el trabajo lento o de fondo no debe correr en tiempo real.
bool politica_normal_hilo();
// Valor nice del hilo (alternativa cuando no hay tiempo real); false si se niega.
bool nice_hilo(int valor);
// Holgura de temporizador mínima (1 ns) para el hilo; devuelve la anterior.
std::optional<unsigned long> holgura_minima_hilo();
void restaurar_holgura_hilo(unsigned long anterior);
// Identificador del hilo actual en el núcleo.
long id_hilo_actual();

}  // namespace ridazer::plataforma
