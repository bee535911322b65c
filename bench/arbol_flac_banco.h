/*
 * The struct describes a benchmark tree through two fields: the cache folder and the number of
 * performers. Every path and tag is derived from these fields and the fixed counts of 10 albums
 * and 10 tracks. preparar() either trusts an existing marker file or wipes the cache and rebuilds
 * the tree. To rebuild, it renders base.flac once, copies it to each track path and rewrites that
 * copy's tags. The marker is written last, so an interrupted or failed build is redone from
 * scratch on the next call. The marker's name carries only VERSION_CACHE, not interpretes.
 */
#pragma once
// Un árbol de FLAC pequeños y etiquetados para los bancos de medida:
// intérpretes × 10 álbumes × 10 pistas, en una carpeta de caché bajo /tmp que
// se genera una sola vez (un FLAC de 0,1 s hecho con ffmpeg, copiado y
// reetiquetado).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../tests/lib/ffmpeg_generador.h"
#include "lib/taglib/etiquetas_taglib.h"

namespace ridazer::banco {

struct ArbolFlac {
    static constexpr int ALBUMES_POR_INTERPRETE = 10;
    static constexpr int PISTAS_POR_ALBUM = 10;
    static constexpr const char* VERSION_CACHE = "v1";

    std::filesystem::path cache;
    // With the default of zero, archivos() is 0 and preparar() creates only the folder, base.flac
    // and the marker.
    int interpretes = 0;

    // For example, 10 performers give 10 × 10 × 10 = 1,000 files.
    int archivos() const { return interpretes * ALBUMES_POR_INTERPRETE * PISTAS_POR_ALBUM; }
    std::filesystem::path biblioteca() const { return cache / "Biblioteca"; }
    std::filesystem::path flac_base() const { return cache / "base.flac"; }
    std::filesystem::path carpeta_album(int i, int a) const {
        // Indices are zero-based and zero-padded, so i=3, a=7 gives "Intérprete 003 - Álbum 07".
        return biblioteca() / fmt::format("Intérprete {:03} - Álbum {:02}", i, a);
    }
    std::filesystem::path archivo_pista(int i, int a, int p) const {
        // The file name is one-based although p is zero-based: p=0 gives "01 - Canción 1.flac".
        return carpeta_album(i, a) / fmt::format("{:02} - Canción {}.flac", p + 1, p + 1);
    }
    static std::vector<lib::taglib::Etiqueta> etiquetas(int i, int a, int p, const std::string& variante = "") {
        // The tags use the same numbering as the folder names. DATE is 1970 + a, so album 7 is
        // tagged 1977. variante is appended only to TITLE, so a caller can retag a track with a
        // different title.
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
        // A present marker returns true without checking that any track file exists.
        if (fs::exists(marca)) return true;
        std::error_code ec;
        // The error_code overload keeps a missing cache from throwing and clears any partial tree
        // left by an earlier run.
        fs::remove_all(cache, ec);
        fs::create_directories(biblioteca());
        // Returns false when ffmpeg is absent or fails; with no marker written, the next call
        // starts over.
        if (!pruebas_ffmpeg::hay_ffmpeg() ||
            !pruebas_ffmpeg::ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.1",
                                              "-ac", "2", "-c:a", "flac", flac_base().string()}))
            return false;
        for (int i = 0; i < interpretes; ++i)
            for (int a = 0; a < ALBUMES_POR_INTERPRETE; ++a) {
                fs::create_directories(carpeta_album(i, a));
                for (int p = 0; p < PISTAS_POR_ALBUM; ++p) {
                    const fs::path destino = archivo_pista(i, a, p);
                    fs::copy_file(flac_base(), destino, fs::copy_options::overwrite_existing);
                    // One tagging failure stops the whole build with false and leaves a partial
                    // tree without a marker.
                    if (!lib::taglib::escribir_etiquetas(destino, etiquetas(i, a, p))) return false;
                }
            }
        std::ofstream(marca) << "ok\n";
        return true;
    }
};

}  // namespace ridazer::banco
