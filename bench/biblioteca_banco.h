/*
 * Builds a fresh benchmark database in a new temporary folder and opens the library manager over
 * it. preparar_base creates the folder with mkdtemp and registers an exit handler that deletes it.
 * It then opens the database through abrir_base_datos, so the schema exists, and inserts 200
 * interpreters, 1000 albums and 10000 tracks inside one transaction. gestor_de_banco calls
 * preparar_base, starts the manager with a thread launcher that does nothing, and aborts unless
 * exactly PISTAS active tracks come back.
 */
#pragma once
// La biblioteca de los bancos de medida: 10.000 pistas en 1.000 álbumes de 200
// intérpretes, escritas directamente en una base nueva en una carpeta temporal
// (se borra al salir), bajo la raíz "/home/usuario/Música" (que no se escanea).
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "biblioteca/gestor_biblioteca.h"

namespace ridazer::banco {

// PISTAS / ALBUMES gives 10 tracks per album, and album i belongs to interpreter i % INTERPRETES.
inline constexpr int PISTAS = 10000;
inline constexpr int ALBUMES = 1000;
inline constexpr int INTERPRETES = 200;
inline constexpr const char* RAIZ_MUSICA = "/home/usuario/Música";

// The path is a function-local static because the exit handler is a captureless lambda. It reads
// the path only at exit, so it sees whatever the latest preparar_base call stored.
inline std::filesystem::path& carpeta_temporal() {
    static std::filesystem::path p;
    return p;
}

inline std::filesystem::path preparar_base() {
    namespace fs = std::filesystem;
    // mkdtemp overwrites the trailing six X characters in place, so the template must be a
    // writable buffer, which data() of the string provides.
    std::string plantilla = (fs::temp_directory_path() / "ridazer_bench_gestor_XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) std::abort();
    // Se borra al salir, después de cerrar la base (el gestor se destruye antes).
    carpeta_temporal() = plantilla;
    // atexit accepts only a plain function pointer, so the lambda cannot capture. The error_code
    // overload of remove_all keeps a failed removal from throwing during exit.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(carpeta_temporal(), ec);
    });
    const fs::path ruta = fs::path(plantilla) / "biblioteca_ridazer.db";
    auto bd = biblioteca::abrir_base_datos(ruta);
    if (!bd) std::abort();
    auto& c = bd->conexion;
    (void)c.ejecutar("BEGIN");
    for (int i = 0; i < INTERPRETES; ++i)
        (void)c.ejecutar("INSERT INTO interpretes (id, nombre, genero_principal, actualizado_en) VALUES ('int_" +
                         std::to_string(i) + "', 'Intérprete " + std::to_string(i) + "', 'Rock', 0)");
    // Album i gets id "int_<i%200>___album_<i>" and year 1960 + i % 60. For example, album 437
    // becomes "int_37___album_437", year 1977.
    for (int i = 0; i < ALBUMES; ++i)
        (void)c.ejecutar("INSERT INTO albumes (id, interprete_id, titulo, anio, genero, total_pistas, "
                         "ruta_caratula, historia_disco) VALUES ('int_" +
                         std::to_string(i % INTERPRETES) + "___album_" + std::to_string(i) + "', 'int_" +
                         std::to_string(i % INTERPRETES) + "', 'Álbum " + std::to_string(i) + "', " +
                         std::to_string(1960 + i % 60) +
                         ", 'Rock', 10, 'cache_revista/covers/x.jpg', 'Una historia del disco.')");
    // One prepared statement is reused for all 10000 rows. The columns that never vary are written
    // as literals in the SQL.
    auto s = c.preparar(
        "INSERT INTO pistas (album_id, interprete_id, titulo, numero_pista, numero_disco, duracion_segundos, "
        "ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, "
        "'FLAC', 44100, 16, 0)");
    if (!s) std::abort();
    for (int i = 0; i < PISTAS; ++i) {
        // For example, track 4375 goes to album 437 and interpreter int_37, with track number 6
        // and duration 235 s. Its path is ".../Intérprete 37/Álbum 437/6 Canción número
        // 4375.flac". The track index inside the path keeps ruta_archivo unique.
        const int album = i / (PISTAS / ALBUMES);
        const std::string interprete = "int_" + std::to_string(album % INTERPRETES);
        (void)s->vincular(1, interprete + "___album_" + std::to_string(album));
        (void)s->vincular(2, interprete);
        (void)s->vincular(3, "Canción número " + std::to_string(i));
        (void)s->vincular(4, static_cast<std::int64_t>(i % 10 + 1));
        (void)s->vincular(5, 180.0 + i % 120);
        (void)s->vincular(6, std::string(RAIZ_MUSICA) + "/Intérprete " + std::to_string(album % INTERPRETES) +
                                 "/Álbum " + std::to_string(album) + "/" + std::to_string(i % 10 + 1) +
                                 " Canción número " + std::to_string(i) + ".flac");
        (void)s->ejecutar();
        // Resets the statement so that the next iteration can bind new values and run it again.
        s->reiniciar();
    }
    (void)c.ejecutar("COMMIT");
    return ruta;
}

// El gestor sobre esa base, sin hilo de sincronización.
inline biblioteca::GestorBiblioteca gestor_de_banco(biblioteca::EnlacesBiblioteca enlaces = {}) {
    biblioteca::OpcionesInicioBiblioteca o;
    o.ruta_base_datos = preparar_base();
    o.carpeta_ejecutable = o.ruta_base_datos->parent_path();
    o.enlaces = std::move(enlaces);
    // A launcher that never runs its function, so no synchronisation thread starts.
    o.lanzar_hilo = [](std::string, std::function<void()>) {};
    auto r = biblioteca::iniciar_biblioteca(RAIZ_MUSICA, std::move(o));
    // Aborts if the manager fails to start or sees a different number of active tracks than were
    // inserted.
    if (!r || biblioteca::cantidad_pistas_activas(*r) != PISTAS) std::abort();
    return std::move(*r);
}

}  // namespace ridazer::banco
