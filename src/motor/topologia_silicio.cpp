/*
 * Picks the logical processors for the audio render thread and the DAC consumer thread, and pins
 * the calling thread to one of them. detectar_pcore feeds the CPUID brand, the allowed CPU list
 * and the physical-core report through derivar_topologia and then ajustar_a_cpus_permitidas, so
 * the chosen pair is moved onto permitted processors whenever a list is reported. The banner
 * functions only format the result. blindar_hilo_audio returns a BlindajeHilo that restores the
 * timer slack when it is released on the thread that created it.
 */
#include "motor/topologia_silicio.h"

#include <fmt/format.h>

#include "motor/consola_tiempo_real.h"

#include <algorithm>

#include "comun/consola.h"
#include "comun/texto_consola.h"

namespace ridazer::motor {
namespace {

// Decodes one code point per step: the lead byte fixes the continuation count n and its payload
// bits, and each continuation byte adds six more bits. C3 A9 gives n = 1 and cp = 0xE9, which is
// accepted; C0 80 decodes to 0 with n = 1 and is rejected as overlong.
bool utf8_valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            // A sequence cut off by the end of the string is invalid.
            if (i + k >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Formas largas, sustitutos y valores fuera de Unicode no son UTF-8 válido.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool es_blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view recortar(std::string_view s, bool (*quitar)(char)) {
    while (!s.empty() && quitar(s.front())) s.remove_prefix(1);
    while (!s.empty() && quitar(s.back())) s.remove_suffix(1);
    return s;
}

// Sets bits desde through hasta_excl - 1, capped at bit 63 so the shift stays defined. For
// example, bits_hasta(16, 20) = 0xF0000, and an empty range gives 0.
std::uint64_t bits_hasta(std::uint64_t desde, std::uint64_t hasta_excl) {
    std::uint64_t m = 0;
    for (std::uint64_t b = desde; b < hasta_excl && b < 64; ++b) m |= std::uint64_t{1} << b;
    return m;
}


}  // namespace

// UTF-8 is checked over all 48 bytes before any trimming, and NULs pass as ASCII. The second blank
// trim removes blanks that only become the last characters once the NUL tail is gone.
std::string nombre_cpu_desde_marca(const std::optional<std::array<char, 48>>& marca) {
    if (!marca) return std::string(NOMBRE_CPU_DEFECTO);
    std::string_view s(marca->data(), marca->size());
    if (!utf8_valido(s)) return std::string(NOMBRE_CPU_DEFECTO);
    s = recortar(s, es_blanco);
    s = recortar(s, [](char c) { return c == '\0'; });
    s = recortar(s, es_blanco);
    if (s.empty()) return std::string(NOMBRE_CPU_DEFECTO);
    return std::string(s);
}

TopologiaSilicio derivar_topologia(std::string nombre_cpu, std::uint64_t logicos,
                                   std::span<const plataforma::NucleoFisico> nucleos) {
    TopologiaSilicio t;
    t.nombre_cpu = std::move(nombre_cpu);
    t.logicos = logicos;
    for (const auto& n : nucleos) {
        if (n.clase_eficiencia > 0) {
            ++t.nucleos_p;
            t.mascara_p |= n.mascara;
        } else {
            ++t.nucleos_e;
            t.mascara_e |= n.mascara;
        }
    }
    // Fallback when no core counts as performance, including an empty report. From 16 logical
    // processors, 20 gives nucleos_p = 8, nucleos_e = 4, mascara_p = 0xFFFF and mascara_e =
    // 0xF0000. From 8 to 15, half become P cores over a mask of all of them, so 12 gives 6 and
    // 0xFFF. Below 8, each logical processor is one P core.
    if (t.nucleos_p == 0) {
        const std::uint64_t l = logicos;
        if (l >= 16) {
            t.nucleos_p = 8;
            t.nucleos_e = l - 16;
            t.mascara_p = 0xFFFF;
            t.mascara_e = bits_hasta(16, l);
        } else if (l >= 8) {
            t.nucleos_p = l / 2;
            t.nucleos_e = 0;
            t.mascara_p = bits_hasta(0, l);
            t.mascara_e = 0;
        } else {
            t.nucleos_p = l;
            t.nucleos_e = 0;
            t.mascara_p = bits_hasta(0, l);
            t.mascara_e = 0;
        }
    }
    // Four or more P cores pick processors 4 and 6, two or three pick 2 and 3, and fewer pick 0
    // and 1, with both on 0 when there is a single logical processor. ajustar_a_cpus_permitidas
    // may move them afterwards.
    const std::uint64_t n = t.nucleos_p;
    if (n >= 4) {
        t.pcore_audio = 4;
        t.pcore_dac = 6;
    } else if (n >= 2) {
        t.pcore_audio = 2;
        t.pcore_dac = 3;
    } else {
        t.pcore_audio = 0;
        t.pcore_dac = logicos == 1 ? 0 : 1;
    }
    return t;
}

// The sorted copy lets permitida binary-search, and lets cercano keep the last value not above c.
// With allowed {0, 1, 2, 3} and the pair 4 and 6, audio moves to 3, then the DAC, avoiding 3,
// moves to 2. An empty list changes nothing.
void ajustar_a_cpus_permitidas(TopologiaSilicio& t, std::span<const std::uint32_t> permitidas) {
    if (permitidas.empty()) return;
    std::vector<std::uint64_t> p(permitidas.begin(), permitidas.end());
    std::sort(p.begin(), p.end());
    auto permitida = [&](std::uint64_t c) { return std::binary_search(p.begin(), p.end(), c); };
    // El mayor permitido ≤ c (sin `evitar`), o el menor permitido (sin `evitar`).
    auto cercano = [&](std::uint64_t c, std::optional<std::uint64_t> evitar) -> std::optional<std::uint64_t> {
        std::optional<std::uint64_t> abajo, primero;
        for (std::uint64_t x : p) {
            if (evitar && x == *evitar) continue;
            if (!primero) primero = x;
            if (x <= c) abajo = x;
        }
        return abajo ? abajo : primero;
    };
    // Read before audio moves: a pair that started equal may stay equal, while a pair that started
    // distinct is split again if audio lands on the DAC's processor.
    const bool distintos = t.pcore_audio != t.pcore_dac;
    // Without an exclusion, cercano always returns a value here, because p is not empty.
    if (!permitida(t.pcore_audio)) t.pcore_audio = *cercano(t.pcore_audio, std::nullopt);
    if (!permitida(t.pcore_dac) || (distintos && t.pcore_dac == t.pcore_audio)) {
        // With one allowed entry, both threads share it. If every entry equals the audio
        // processor, as with a list of duplicates, cercano finds nothing and the DAC takes the
        // audio processor.
        auto c = cercano(t.pcore_dac, p.size() > 1 ? std::optional<std::uint64_t>(t.pcore_audio) : std::nullopt);
        t.pcore_dac = c ? *c : t.pcore_audio;
    }
}

TopologiaSilicio detectar_pcore() {
    auto nombre = nombre_cpu_desde_marca(plataforma::marca_cpuid());
    const auto permitidas = plataforma::cpus_permitidas();
    // The allowed-CPU count serves as the logical count. An empty report uses 8 and leaves the
    // pair unadjusted.
    const std::uint64_t logicos = permitidas.empty() ? 8 : permitidas.size();
    const auto nucleos = plataforma::nucleos_fisicos();
    auto t = derivar_topologia(std::move(nombre), logicos, nucleos);
    ajustar_a_cpus_permitidas(t, permitidas);
    return t;
}

std::vector<std::pair<std::string, std::string>> filas_topologia(const TopologiaSilicio& t) {
    return {
        {"Procesador", t.nombre_cpu},
        {"Procesadores Lógicos", std::to_string(t.logicos)},
        {"Núcleos de Rendimiento", fmt::format("{} (Máscara 0x{:X})", t.nucleos_p, t.mascara_p)},
        {"Núcleos de Eficiencia", fmt::format("{} (Máscara 0x{:X})", t.nucleos_e, t.mascara_e)},
        {"Hilo Motor DSP", fmt::format("P-Core Lógico #{}", t.pcore_audio)},
        {"Hilo Consumidor DAC", fmt::format("P-Core Lógico #{}", t.pcore_dac)},
        {"Memoria Física", "Cuota de trabajo 128MB-1024MB (VirtualLock)"},
    };
}

// Rows are padded to 58 columns between the side bars and their spaces, giving 60 columns inside
// the frame to match the rule lines.
std::vector<std::string> banner_silicio(const TopologiaSilicio& t) {
    std::vector<std::string> r;
    r.push_back("┌" + comun::repetir("─", 60) + "┐");
    r.push_back("│ " + comun::rellenar_derecha("🧬 TOPOLOGÍA DE SILICIO • NÚCLEOS DEL PROCESADOR", 58) + " │");
    r.push_back("├" + comun::repetir("─", 60) + "┤");
    for (const auto& [etiqueta, valor] : filas_topologia(t))
        r.push_back("│ " + comun::rellenar_derecha(etiqueta + " : " + valor, 58) + " │");
    r.push_back("└" + comun::repetir("─", 60) + "┘");
    return r;
}

void imprimir_banner_silicio(const TopologiaSilicio& t) {
    for (const auto& l : banner_silicio(t)) comun::linea_salida(l);
}

// ---------------------------------------------------------------------------

BlindajeHilo::BlindajeHilo(std::optional<unsigned long> handle, std::uint64_t nucleo_, std::uint64_t mascara_,
                           bool prioridad)
    : handle_mmcss(handle),
      nucleo(nucleo_),
      mascara(mascara_),
      mmcss_activo(handle.has_value()),
      prioridad_ok(prioridad),
      hilo_(plataforma::id_hilo_actual()) {}

BlindajeHilo::~BlindajeHilo() { soltar(); }

// Emptying the source's handle keeps the moved-from destructor from restoring the slack a second
// time.
BlindajeHilo::BlindajeHilo(BlindajeHilo&& o) noexcept
    : handle_mmcss(std::exchange(o.handle_mmcss, std::nullopt)),
      nucleo(o.nucleo),
      mascara(o.mascara),
      mmcss_activo(o.mmcss_activo),
      prioridad_ok(o.prioridad_ok),
      hilo_(o.hilo_) {}

BlindajeHilo& BlindajeHilo::operator=(BlindajeHilo&& o) noexcept {
    if (this != &o) {
        soltar();
        handle_mmcss = std::exchange(o.handle_mmcss, std::nullopt);
        nucleo = o.nucleo;
        mascara = o.mascara;
        mmcss_activo = o.mmcss_activo;
        prioridad_ok = o.prioridad_ok;
        hilo_ = o.hilo_;
    }
    return *this;
}

void BlindajeHilo::soltar() {
    // La holgura es un atributo del hilo: sólo el hilo que la cambió puede
    // devolverla; si la guarda muere en otro hilo, el suyo ya terminó.
    if (handle_mmcss && plataforma::id_hilo_actual() == hilo_) plataforma::restaurar_holgura_hilo(*handle_mmcss);
    // Clearing the handle makes later calls do nothing. On another thread, the handle is dropped
    // without being restored.
    handle_mmcss.reset();
}

namespace {
// Returns the full formatted length, which may exceed cap, so callers clamp it.
std::size_t escribir_texto_blindaje(char* d, std::size_t cap, std::uint64_t nucleo, std::uint64_t mascara,
                                    bool mmcss_activo, std::uint32_t indice) {
    return fmt::format_to_n(d, cap,
                            "Núcleo Lógico #{} (Máscara 0x{:08X}) | MMCSS: {} (Task {}) | Prioridad: TIME_CRITICAL (+15)",
                            nucleo, mascara, mmcss_activo ? "ACTIVO" : "AVISO", indice)
        .size;
}
}  // namespace

std::string texto_blindaje(std::uint64_t nucleo, std::uint64_t mascara, bool mmcss_activo, std::uint32_t indice) {
    char b[256];
    const std::size_t n = escribir_texto_blindaje(b, sizeof b, nucleo, mascara, mmcss_activo, indice);
    return std::string(b, std::min(n, sizeof b));
}

BlindajeHilo blindar_hilo_audio(std::uint64_t nucleo, std::string_view etiqueta) {
    // Only 64 processors are addressable: nucleo 70 pins to processor 6 with mask 0x40, yet the
    // printed line shows 70.
    const std::uint64_t cpu = nucleo % 64;
    const std::uint64_t mascara = std::uint64_t{1} << cpu;
    // Corre en el hilo que se blinda, que puede ser la función de datos de un
    // stream: sus líneas van por la cola de consola de tiempo real.
    if (!plataforma::fijar_afinidad_hilo(static_cast<std::uint32_t>(cpu)))
        aviso_rt("⚠️", "Silicio", "Aviso: No se pudo fijar afinidad de CPU para la máscara 0x{:X}", mascara);
    // If real-time priority is refused, a nice value of -15 is tried instead.
    const bool prioridad = plataforma::prioridad_tiempo_real_hilo();
    if (!prioridad) {
        aviso_rt("⚠️", "Silicio", "Aviso: Permiso denegado para THREAD_PRIORITY_TIME_CRITICAL");
        plataforma::nice_hilo(-15);
    }
    auto handle = plataforma::holgura_minima_hilo();
    const std::uint32_t indice = 0;
    // "ACTIVO" sólo con la prioridad de tiempo real concedida de verdad.
    const bool activo = handle.has_value() && prioridad;
    // Formats straight into the real-time console's buffer. Clamping the prefix length keeps d + n
    // inside the buffer and keeps cap - n from wrapping.
    escribir_linea_rt(comun::Flujo::Salida, [&](char* d, std::size_t cap) {
        const std::size_t n =
            std::min<std::size_t>(fmt::format_to_n(d, cap, "🛡️ [Blindaje Silicio - {}] ", etiqueta).size, cap);
        return n + escribir_texto_blindaje(d + n, cap - n, nucleo, mascara, activo, indice);
    });
    BlindajeHilo guarda(handle, nucleo, mascara, prioridad);
    // Replaces the constructor's handle-only value, so the guard reports the same ACTIVO state as
    // the printed line.
    guarda.mmcss_activo = activo;
    return guarda;
}

}  // namespace ridazer::motor
