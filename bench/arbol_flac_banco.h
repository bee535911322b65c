#pragma once
// Un árbol de FLAC pequeños y etiquetados para los bancos de medida:
// intérpretes × 10 álbumes × 10 pistas, en una carpeta de caché bajo /tmp que
// se genera una sola vez (un FLAC de 0,1 s hecho con ffmpeg, copiado y
// reetiquetado).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/taglib/etiquetas_taglib.h"

extern char** environ;

namespace ridazer::banco {

// Ejecuta un programa con su salida descartada; true si terminó con 0.
inline bool ejecutar_callado(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return false;
    int estado = 0;
    return waitpid(pid, &estado, 0) >= 0 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

struct ArbolFlac {
    static constexpr int ALBUMES_POR_INTERPRETE = 10;
    static constexpr int PISTAS_POR_ALBUM = 10;
    static constexpr const char* VERSION_CACHE = "v1";

    std::filesystem::path cache;
    int interpretes = 0;

    int archivos() const { return interpretes * ALBUMES_POR_INTERPRETE * PISTAS_POR_ALBUM; }
    std::filesystem::path biblioteca() const { return cache / "Biblioteca"; }
    std::filesystem::path flac_base() const { return cache / "base.flac"; }
    std::filesystem::path carpeta_album(int i, int a) const {
        return biblioteca() / fmt::format("Intérprete {:03} - Álbum {:02}", i, a);
    }
    std::filesystem::path archivo_pista(int i, int a, int p) const {
        return carpeta_album(i, a) / fmt::format("{:02} - Canción {}.flac", p + 1, p + 1);
    }
    static std::vector<lib::taglib::Etiqueta> etiquetas(int i, int a, int p, const std::string& variante = "") {
        return {{"TITLE", fmt::format("Canción {}{}", p + 1, variante)},
                {"ARTIST", fmt::format("Intérprete {:03}", i)},
                {"ALBUM", fmt::format("Álbum {:02}", a)},
                {"TRACKNUMBER", std::to_string(p + 1)},
                {"DATE", std::to_string(1970 + a)},
                {"GENRE", "Género de prueba"}};
    }

    // Genera el árbol si la caché no está completa.
    bool preparar() const {
        namespace fs = std::filesystem;
        const fs::path marca = cache / (std::string("lista_") + VERSION_CACHE);
        if (fs::exists(marca)) return true;
        std::error_code ec;
        fs::remove_all(cache, ec);
        fs::create_directories(biblioteca());
        const std::string ffmpeg = RIDAZER_FFMPEG;
        if (ffmpeg.empty()) return false;
        if (!ejecutar_callado({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100:duration=0.1", "-ac", "2", "-c:a", "flac",
                               flac_base().string()}))
            return false;
        for (int i = 0; i < interpretes; ++i)
            for (int a = 0; a < ALBUMES_POR_INTERPRETE; ++a) {
                fs::create_directories(carpeta_album(i, a));
                for (int p = 0; p < PISTAS_POR_ALBUM; ++p) {
                    const fs::path destino = archivo_pista(i, a, p);
                    fs::copy_file(flac_base(), destino, fs::copy_options::overwrite_existing);
                    if (!lib::taglib::escribir_etiquetas(destino, etiquetas(i, a, p))) return false;
                }
            }
        std::ofstream(marca) << "ok\n";
        return true;
    }
};

}  // namespace ridazer::banco
