#pragma once
// Un gestor de biblioteca de verdad sobre una carpeta temporal ("Musica", "exe"
// y la base en "bd"), sin hilos de fondo, y pistas de prueba en su base.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "biblioteca/gestor_biblioteca.h"

namespace ridazer::pruebas {

inline comun::Resultado<std::shared_ptr<biblioteca::GestorCompartido>> gestor_en_carpeta(
    const std::filesystem::path& dir, biblioteca::EnlacesBiblioteca enlaces = {}) {
    std::filesystem::create_directories(dir / "Musica");
    std::filesystem::create_directories(dir / "exe");
    biblioteca::OpcionesInicioBiblioteca o;
    o.ruta_base_datos = dir / "bd" / "biblioteca_ridazer.db";
    o.carpeta_ejecutable = dir / "exe";
    o.enlaces = std::move(enlaces);
    o.lanzar_hilo = [](std::string, std::function<void()>) {};
    auto g = biblioteca::iniciar_biblioteca(dir / "Musica", std::move(o));
    if (!g.ok()) return comun::Fallo(g.error());
    return biblioteca::compartir_gestor(std::move(g).valor());
}

struct PistaPrueba {
    std::int64_t id;
    std::string titulo;
    std::string ruta;
};

// Un intérprete "I", su álbum "A" y esas pistas (FLAC de 100 s a 44,1 kHz).
inline comun::ResultadoVacio insertar_pistas_prueba(biblioteca::BaseDatosBiblioteca& bd,
                                                    const std::vector<PistaPrueba>& pistas) {
    std::string sql =
        "INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'I', 0);"
        "INSERT INTO albumes (id, interprete_id, titulo) VALUES ('i___a', 'i', 'A');"
        "INSERT INTO pistas (id, album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, "
        "sample_rate, bit_depth, mtime_archivo) VALUES ";
    for (std::size_t i = 0; i < pistas.size(); ++i) {
        if (i) sql += ',';
        sql += "(" + std::to_string(pistas[i].id) + ", 'i___a', 'i', '" + pistas[i].titulo + "', 100, '" +
               pistas[i].ruta + "', 'FLAC', 44100, 16, 0)";
    }
    return bd.conexion.ejecutar(sql);
}

}  // namespace ridazer::pruebas
