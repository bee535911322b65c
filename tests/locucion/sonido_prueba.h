#pragma once
// Archivos WAV hechos en memoria para las pruebas de la megafonía.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ridazer::pruebas_locucion {

// WAV PCM de 16 bits con las muestras intercaladas dadas (−1 a 1).
inline std::string wav_pcm16(const std::vector<float>& intercaladas, std::uint32_t tasa, std::uint16_t canales) {
    std::string r;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        r.push_back(static_cast<char>(v & 0xFF));
        r.push_back(static_cast<char>(v >> 8));
    };
    const auto datos = static_cast<std::uint32_t>(intercaladas.size() * 2);
    r += "RIFF";
    u32(36 + datos);
    r += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(canales);
    u32(tasa);
    u32(tasa * canales * 2);
    u16(static_cast<std::uint16_t>(canales * 2));
    u16(16);
    r += "data";
    u32(datos);
    for (float m : intercaladas) {
        const auto v = static_cast<std::int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, m)) * 32767.0f));
        u16(static_cast<std::uint16_t>(v));
    }
    return r;
}

// Un seno mono de `cuadros` cuadros.
inline std::vector<float> seno(std::size_t cuadros, double hz, std::uint32_t tasa, double amplitud = 0.5) {
    std::vector<float> m(cuadros);
    for (std::size_t i = 0; i < cuadros; ++i)
        m[i] = static_cast<float>(amplitud * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / tasa));
    return m;
}

}  // namespace ridazer::pruebas_locucion
