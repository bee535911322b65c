/*
 * Queries the hardware and adjusts the calling thread's scheduling on Linux. It reads the x86
 * CPUID brand bytes and the thread's allowed CPUs. It also parses the kernel's CPU-list text and
 * builds a list of physical cores from sysfs topology files, marking which cores are performance
 * cores. The thread functions pin the caller to one CPU and switch it between SCHED_FIFO and
 * normal scheduling. They also set its nice value and lower its timer slack, returning the
 * previous slack so `restaurar_holgura_hilo` can put it back.
 */
#include "plataforma/silicio.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace ridazer::plataforma {

std::optional<std::array<char, 48>> marca_cpuid() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d)) return std::nullopt;
    // The brand string needs leaves 0x80000002 to 0x80000004, so a maximum extended leaf of
    // 0x80000003 or lower means it is absent.
    if (a <= 0x80000003u) return std::nullopt;
    std::array<char, 48> bytes{};
    for (unsigned hoja = 0; hoja < 3; ++hoja) {
        unsigned r[4] = {0, 0, 0, 0};
        __get_cpuid(0x80000002u + hoja, &r[0], &r[1], &r[2], &r[3]);
        std::memcpy(bytes.data() + hoja * 16, r, 16);  // x86: little-endian
    }
    return bytes;
#else
    return std::nullopt;
#endif
}

std::vector<std::uint32_t> cpus_permitidas() {
    cpu_set_t conjunto;
    CPU_ZERO(&conjunto);
    // Pid 0 means the calling thread; a failing call gives an empty list rather than an error.
    if (sched_getaffinity(0, sizeof(conjunto), &conjunto) != 0) return {};
    std::vector<std::uint32_t> r;
    for (std::uint32_t i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &conjunto)) r.push_back(i);
    return r;
}

std::optional<std::vector<std::uint32_t>> leer_lista_cpus(std::string_view texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ')) texto.remove_suffix(1);
    std::vector<std::uint32_t> r;
    if (texto.empty()) return r;
    auto numero = [](std::string_view s, std::uint32_t& v) {
        if (s.empty()) return false;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return ec == std::errc() && p == s.data() + s.size();
    };
    std::size_t inicio = 0;
    // Using `<=` makes the piece after the last comma get parsed too, so "0," yields an empty
    // piece and returns nullopt.
    while (inicio <= texto.size()) {
        std::size_t coma = texto.find(',', inicio);
        if (coma == std::string_view::npos) coma = texto.size();
        std::string_view trozo = texto.substr(inicio, coma - inicio);
        std::size_t guion = trozo.find('-');
        std::uint32_t a = 0, b = 0;
        if (guion == std::string_view::npos) {
            if (!numero(trozo, a)) return std::nullopt;
            b = a;
        } else {
            if (!numero(trozo.substr(0, guion), a) || !numero(trozo.substr(guion + 1), b) || b < a)
                return std::nullopt;
        }
        // Caps a single range at 65537 values so a bogus range cannot fill memory.
        if (b - a > 65536) return std::nullopt;
        for (std::uint32_t i = a; i <= b; ++i) r.push_back(i);
        inicio = coma + 1;
    }
    // Overlapping pieces such as "2,0-2" collapse to 0,1,2.
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

namespace {

std::optional<std::string> leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream f(ruta);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::optional<std::vector<std::uint32_t>> leer_lista(const std::filesystem::path& ruta) {
    auto t = leer_archivo(ruta);
    if (!t) return std::nullopt;
    return leer_lista_cpus(*t);
}

std::optional<long> leer_entero(const std::filesystem::path& ruta) {
    auto t = leer_archivo(ruta);
    if (!t) return std::nullopt;
    long v = 0;
    std::string_view s(*t);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::vector<NucleoFisico> nucleos_fisicos(const std::filesystem::path& raiz_sys) {
    const auto dir_cpu = raiz_sys / "devices/system/cpu";
    auto en_linea = leer_lista(dir_cpu / "online");
    if (!en_linea || en_linea->empty()) return {};

    // Núcleos físicos: cada CPU con sus hermanos de hilo.
    std::map<std::vector<std::uint32_t>, std::uint64_t> grupos;  // hermanos → máscara
    std::map<std::uint32_t, std::vector<std::uint32_t>> grupo_de;
    for (std::uint32_t cpu : *en_linea) {
        const auto topo = dir_cpu / ("cpu" + std::to_string(cpu)) / "topology";
        auto hermanos = leer_lista(topo / "thread_siblings_list");
        // Falls back to core_cpus_list, then to the CPU alone, so every online CPU lands in some
        // core.
        if (!hermanos || hermanos->empty()) hermanos = leer_lista(topo / "core_cpus_list");
        if (!hermanos || hermanos->empty()) hermanos = std::vector<std::uint32_t>{cpu};
        std::uint64_t mascara = 0;
        for (std::uint32_t h : *hermanos)
            if (h < 64) mascara |= std::uint64_t{1} << h;
        // Siblings report the same list, so keying by it merges them: CPUs 0 and 4 listing "0,4"
        // give one core with mask 0x11.
        grupos[*hermanos] = mascara;
        grupo_de[cpu] = *hermanos;
    }

    // Clase de cada núcleo.
    std::set<std::uint32_t> rendimiento;
    // This list, when present, names the performance CPUs directly. Otherwise every online CPU
    // must report cpu_capacity, and those with the top value count as performance: capacities
    // 1024,1024,512,512 mark the first two. Equal capacities mark none.
    if (auto p = leer_lista(raiz_sys / "devices/cpu_core/cpus")) {
        rendimiento.insert(p->begin(), p->end());
    } else {
        std::map<std::uint32_t, long> capacidad;
        bool todas = true;
        for (std::uint32_t cpu : *en_linea) {
            auto c = leer_entero(dir_cpu / ("cpu" + std::to_string(cpu)) / "cpu_capacity");
            if (!c) {
                todas = false;
                break;
            }
            capacidad[cpu] = *c;
        }
        if (todas && !capacidad.empty()) {
            long maxima = 0, minima = capacidad.begin()->second;
            for (auto& [cpu, c] : capacidad) {
                maxima = std::max(maxima, c);
                minima = std::min(minima, c);
            }
            if (maxima != minima)
                for (auto& [cpu, c] : capacidad)
                    if (c == maxima) rendimiento.insert(cpu);
        }
    }

    std::vector<NucleoFisico> r;
    for (const auto& [hermanos, mascara] : grupos) {
        // A core whose siblings are all numbered 64 or higher has no bits in the mask and is left
        // out.
        if (mascara == 0) continue;
        bool es_p = false;
        // A core counts as performance if any of its hardware threads does.
        for (std::uint32_t h : hermanos) es_p = es_p || rendimiento.count(h) > 0;
        r.push_back({mascara, static_cast<std::uint8_t>(es_p ? 1 : 0)});
    }
    // En el orden del primer procesador lógico de cada núcleo.
    std::sort(r.begin(), r.end(), [](const NucleoFisico& a, const NucleoFisico& b) {
        // Every mask here is nonzero, so the count of trailing zeros is defined and gives the
        // core's lowest CPU.
        return __builtin_ctzll(a.mascara) < __builtin_ctzll(b.mascara);
    });
    return r;
}

bool fijar_afinidad_hilo(std::uint32_t cpu) {
    // CPU numbers outside `cpu_set_t` are rejected before `CPU_SET` could write out of range.
    if (cpu >= CPU_SETSIZE) return false;
    cpu_set_t conjunto;
    CPU_ZERO(&conjunto);
    CPU_SET(cpu, &conjunto);
    return pthread_setaffinity_np(pthread_self(), sizeof(conjunto), &conjunto) == 0;
}

bool prioridad_tiempo_real_hilo() {
    sched_param p{};
    // Priority 70, or the system's SCHED_FIFO maximum if that is lower.
    p.sched_priority = std::min(70, sched_get_priority_max(SCHED_FIFO));
    // sched_setscheduler(0, …) actúa sobre el hilo que llama; los procesos
    // hijos no heredan el tiempo real.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}

bool politica_normal_hilo() {
    // A thread that is already normal returns true without a call; SCHED_OTHER requires priority
    // 0.
    if (sched_getscheduler(0) == SCHED_OTHER) return true;
    sched_param p{};
    return sched_setscheduler(0, SCHED_OTHER, &p) == 0;
}

// The kernel thread id is passed as the target, so on Linux the nice value applies to the calling
// thread only.
bool nice_hilo(int valor) { return setpriority(PRIO_PROCESS, static_cast<id_t>(id_hilo_actual()), valor) == 0; }

std::optional<unsigned long> holgura_minima_hilo() {
    int anterior = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (anterior < 0) return std::nullopt;
    // 1 is the smallest slack in nanoseconds; the previous value is returned only if both calls
    // succeed.
    if (prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) != 0) return std::nullopt;
    return static_cast<unsigned long>(anterior);
}

void restaurar_holgura_hilo(unsigned long anterior) { prctl(PR_SET_TIMERSLACK, anterior, 0, 0, 0); }

long id_hilo_actual() { return static_cast<long>(gettid()); }

}  // namespace ridazer::plataforma
