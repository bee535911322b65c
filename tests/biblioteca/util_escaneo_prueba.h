#pragma once
// Utilidades de las pruebas del escaneo: audio e imágenes de prueba hechos con
// la orden ffmpeg (argumentos, nunca un shell).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "apoyo/ejecutar.h"
#include "apoyo/ffmpeg_guardado.h"
#include "lib/taglib/etiquetas_taglib.h"

namespace ridazer::pruebas_escaneo {

namespace fs = std::filesystem;

// Las ayudas comunes de tests/apoyo, con sus nombres a mano.
using pruebas::CarpetaTemporal;
using pruebas::escribir_archivo;
using pruebas::leer_archivo;

inline bool hay_ffmpeg() { return std::string(RIDAZER_FFMPEG).size() > 0 && fs::exists(RIDAZER_FFMPEG); }

// Ejecuta la orden ffmpeg con argumentos, sin shell, con la salida descartada
// (un archivo ya hecho con la misma orden en esta compilación se copia).
inline bool ejecutar(const std::vector<std::string>& args) {
    pruebas::OpcionesEjecucion opciones;
    opciones.callar = true;
    return pruebas::ejecutar_ffmpeg_guardado(args, opciones) == 0;
}

struct Tono {
    std::vector<std::string> codec;                              // p. ej. {"-c:a", "flac"}
    std::vector<std::pair<std::string, std::string>> etiquetas;  // -metadata clave=valor
    double segundos = 0.5;
    int frecuencia = 44100;
    int canales = 2;
    std::string imagen;                                          // carátula adjunta (ruta), opcional
    std::vector<std::string> extra;                              // argumentos de salida añadidos
};

// Un archivo de audio pequeño hecho con ffmpeg.
inline bool generar_audio(const fs::path& destino, const Tono& t) {
    fs::create_directories(destino.parent_path());
    std::vector<std::string> a = {RIDAZER_FFMPEG, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=" + std::to_string(t.frecuencia) +
                                      ":duration=" + std::to_string(t.segundos)};
    if (!t.imagen.empty()) {
        a.insert(a.end(), {"-i", t.imagen, "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v",
                           "attached_pic"});
    }
    a.insert(a.end(), {"-ac", std::to_string(t.canales)});
    a.insert(a.end(), t.codec.begin(), t.codec.end());
    for (const auto& [k, v] : t.etiquetas) a.insert(a.end(), {"-metadata", k + "=" + v});
    a.insert(a.end(), t.extra.begin(), t.extra.end());
    a.push_back(destino.string());
    return ejecutar(a);
}

// Copia un audio ya hecho a `destino` (creando su carpeta) y le pone estas
// etiquetas con TagLib, mucho más rápido que hacer cada archivo con ffmpeg.
inline bool copiar_audio_etiquetado(const fs::path& origen, const fs::path& destino,
                                    const std::vector<ridazer::lib::taglib::Etiqueta>& etiquetas = {}) {
    std::error_code ec;
    fs::create_directories(destino.parent_path(), ec);
    if (!fs::copy_file(origen, destino, fs::copy_options::overwrite_existing, ec) || ec) return false;
    return etiquetas.empty() || ridazer::lib::taglib::escribir_etiquetas(destino, etiquetas);
}

// Una imagen PNG o JPEG diminuta hecha con ffmpeg.
inline bool generar_imagen(const fs::path& destino, const std::string& color = "red") {
    fs::create_directories(destino.parent_path());
    return ejecutar({RIDAZER_FFMPEG, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                     "color=c=" + color + ":s=8x8", "-frames:v", "1", destino.string()});
}

#define REQUIERE_FFMPEG()                                             \
    do {                                                              \
        if (!::ridazer::pruebas_escaneo::hay_ffmpeg())                \
            GTEST_SKIP() << "falta la orden ffmpeg para los fixtures"; \
    } while (0)

}  // namespace ridazer::pruebas_escaneo
