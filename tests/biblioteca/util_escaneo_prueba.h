#pragma once
// Utilidades de las pruebas del escaneo: carpeta temporal, archivos de texto y
// audio de prueba hechos con la orden ffmpeg (argumentos, nunca un shell).
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/taglib/etiquetas_taglib.h"

extern char** environ;

namespace ridazer::pruebas_escaneo {

namespace fs = std::filesystem;

class Temporal {
public:
    Temporal() {
        std::string plantilla = (fs::temp_directory_path() / "ridazer_escaneo_XXXXXX").string();
        char* r = ::mkdtemp(plantilla.data());
        if (r == nullptr) throw std::runtime_error("mkdtemp falló");
        ruta_ = r;
    }
    ~Temporal() {
        std::error_code ec;
        fs::remove_all(ruta_, ec);
    }
    Temporal(const Temporal&) = delete;
    Temporal& operator=(const Temporal&) = delete;
    const fs::path& ruta() const { return ruta_; }
    fs::path operator/(const std::string& nombre) const { return ruta_ / nombre; }

private:
    fs::path ruta_;
};

inline void escribir(const fs::path& ruta, const std::string& bytes) {
    fs::create_directories(ruta.parent_path());
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline bool hay_ffmpeg() { return std::string(RIDAZER_FFMPEG).size() > 0 && fs::exists(RIDAZER_FFMPEG); }

// Ejecuta un programa con argumentos, sin shell, con la salida descartada.
inline bool ejecutar(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int r = posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return false;
    int estado = 0;
    if (waitpid(pid, &estado, 0) < 0) return false;
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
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
