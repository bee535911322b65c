/*
 * Turns an alert name into an interleaved two-channel sound buffer. interpretar_alerta maps the
 * name to no alert, the built-in chime or a file name, and cargar_alerta reads and decodes that
 * file from a folder, falling back to the chime on any failure. The chime is synthesised by
 * generar_chime and kept per sample rate by chime_en_cache behind a mutex. Both the chime and a
 * loaded file get the same silent tail of cuadros_cola_silencio frames.
 */
#include "locucion/alertas.h"

#include <cmath>
#include <map>
#include <mutex>

#include "comun/archivo_regular.h"
#include "comun/texto_ascii.h"

namespace ridazer::locucion {

namespace {

// Un archivo de alerta es corto; más que esto no se lee.
constexpr std::size_t TOPE_ARCHIVO_ALERTA = 64u << 20;

std::string recortar_minusculas(std::string_view nombre) {
    // Trims ASCII whitespace at both ends, then lowercases with minusculas_ascii.
    const auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!nombre.empty() && blanco(nombre.front())) nombre.remove_prefix(1);
    while (!nombre.empty() && blanco(nombre.back())) nombre.remove_suffix(1);
    return comun::minusculas_ascii(nombre);
}

bool termina_en(std::string_view t, std::string_view fin) {
    return t.size() >= fin.size() && t.substr(t.size() - fin.size()) == fin;
}

void agregar_silencio(BuferSonido& b, std::uint32_t frecuencia) {
    // Adds two zero samples per frame, one per channel.
    b.resize(b.size() + 2 * static_cast<std::size_t>(cuadros_cola_silencio(frecuencia)), 0.0f);
}

}  // namespace

bool nombre_de_archivo_simple(std::string_view n) {
    // Only letters, digits, '_', '.' and '-' are allowed, and ".." is rejected. With no '/'
    // possible, the name stays a single entry inside carpeta.
    if (n.empty() || n.find("..") != std::string_view::npos) return false;
    for (char c : n) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

AlertaPedida interpretar_alerta(std::string_view nombre) {
    const std::string n = recortar_minusculas(nombre);
    // An empty name and these aliases all choose the chime.
    if (n.empty() || n == "true" || n == "tubular" || n == "chime_tubular") return {TipoAlerta::Chime, {}};
    if (n == "none" || n == "false" || n == "ninguno" || n == "sin_alerta") return {TipoAlerta::Ninguna, {}};
    // Example: "  Aviso " becomes "aviso.wav", while "Timbre.MP3" becomes "timbre.mp3".
    std::string archivo = termina_en(n, ".wav") || termina_en(n, ".mp3") ? n : n + ".wav";
    // A name with any other character falls back to the chime, not to no alert.
    if (!nombre_de_archivo_simple(archivo)) return {TipoAlerta::Chime, {}};
    return {TipoAlerta::Archivo, std::move(archivo)};
}

std::uint32_t cuadros_cola_silencio(std::uint32_t frecuencia) {
    // 44100 Hz gives floor(7938.0) = 7938 frames, and 48000 Hz gives 8640.
    return static_cast<std::uint32_t>(std::floor(static_cast<float>(frecuencia) * 0.18f));
}

BuferSonido generar_chime(std::uint32_t frecuencia) {
    if (frecuencia == 0) return {};
    const auto r = static_cast<float>(frecuencia);
    // Two seconds of frames: 96000 at 48000 Hz.
    const auto n = static_cast<std::size_t>(std::trunc(2.0f * r));
    BuferSonido b;
    b.reserve(2 * (n + cuadros_cola_silencio(frecuencia)));
    for (std::size_t j = 0; j < n; ++j) {
        const float t = static_cast<float>(j) / r;
        // A fast attack (the 0.0025 s rise term) multiplied by a slow exponential decay. The
        // modulation depth ia also fades, so the tone grows purer as it rings.
        const float ea = std::exp(-2.4f * t) * std::max(0.0f, 1.0f - std::exp(-t / 0.0025f));
        const float ia = 3.8f * std::exp(-7.5f * t);
        const float a = ea * std::sin(4649.494140625f * t + ia * std::sin(6575.3779296875f * t));
        float bt = 0.0f;
        // The second voice starts at 0.32 s, with its own envelope measured from that moment.
        if (t >= 0.32f) {
            const float u = t - 0.32f;
            const float eb = std::exp(-2.2f * u) * std::max(0.0f, 1.0f - std::exp(-u / 0.0025f));
            const float ib = 4.2f * std::exp(-8.0f * u);
            bt = eb * std::sin(6206.34228515625f * u + ib * std::sin(8777.0927734375f * u));
        }
        // The left channel weights the first voice 0.56 and the right channel 0.44, with the
        // reverse for the second voice and an overall gain of 0.68.
        b.push_back(0.68f * (0.56f * a + 0.44f * bt));
        b.push_back(0.68f * (0.44f * a + 0.56f * bt));
    }
    agregar_silencio(b, frecuencia);
    return b;
}

BuferSonido chime_en_cache(std::uint32_t frecuencia) {
    static std::mutex m;
    static std::map<std::uint32_t, BuferSonido> cache;
    {
        std::lock_guard<std::mutex> g(m);
        // Returns a copy, so callers never share the cached buffer.
        if (auto it = cache.find(frecuencia); it != cache.end()) return it->second;
    }
    // Se calcula fuera del cerrojo; si dos hilos coinciden, gana el primero.
    BuferSonido nuevo = generar_chime(frecuencia);
    std::lock_guard<std::mutex> g(m);
    // If another thread inserted first, try_emplace keeps that entry and the freshly computed one
    // is dropped.
    return cache.try_emplace(frecuencia, std::move(nuevo)).first->second;
}

BuferSonido cargar_alerta(std::string_view nombre, std::uint32_t frecuencia, const std::filesystem::path& carpeta) {
    const AlertaPedida pedida = interpretar_alerta(nombre);
    if (pedida.tipo == TipoAlerta::Ninguna) return {};
    if (pedida.tipo == TipoAlerta::Archivo) {
        // The read is capped at TOPE_ARCHIVO_ALERTA (64 MiB).
        if (auto bytes = comun::leer_archivo_regular(carpeta / pedida.archivo, TOPE_ARCHIVO_ALERTA)) {
            if (auto sonido = decodificar_voz(*bytes, frecuencia)) {
                BuferSonido b = std::move(sonido).valor();
                agregar_silencio(b, frecuencia);
                return b;
            }
        }
    }
    // Reached for the chime, and for a file that cannot be read or that decodificar_voz does not
    // decode.
    return chime_en_cache(frecuencia);
}

}  // namespace ridazer::locucion
