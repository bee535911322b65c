#pragma once
// Utilidades de las pruebas del gestor y de sus trabajadores: un árbol de
// música hecho con los FLAC reales de los fixtures, una base en una carpeta
// temporal y un lanzador de hilos que guarda los cuerpos en vez de correrlos.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "biblioteca/gestor_biblioteca.h"
#include "util_prueba_bd.h"

namespace ridazer::pruebas_gestor {

namespace fs = std::filesystem;
using biblioteca::GestorBiblioteca;
using biblioteca::OpcionesInicioBiblioteca;

inline fs::path fixture_flac(const std::string& nombre) { return fs::path(RIDAZER_FIXTURES) / "flac" / nombre; }

inline const std::vector<std::string>& flacs() {
    static const std::vector<std::string> v = {
        "subset-21_-_samplerate_22050Hz.flac", "subset-23_-_8_bit_per_sample.flac",
        "subset-56_-_JPG_PICTURE.flac",        "subset-60_-_mono_audio.flac",
        "subset-61_-_predictor_overflow_check_16-bit.flac",
    };
    return v;
}

// Copia `n` FLAC de los fixtures a `carpeta` como "01 Pista.flac", "02 Pista.flac"...
inline void poblar_carpeta(const fs::path& carpeta, int n, int desde = 0) {
    fs::create_directories(carpeta);
    for (int i = 0; i < n; ++i) {
        const int k = desde + i;
        char nombre[32];
        std::snprintf(nombre, sizeof nombre, "%02d Pista.flac", k + 1);
        fs::copy_file(fixture_flac(flacs()[static_cast<std::size_t>(k) % flacs().size()]), carpeta / nombre,
                      fs::copy_options::overwrite_existing);
    }
}

struct HiloLanzado {
    std::string nombre;
    std::function<void()> cuerpo;
};

// Un escenario: carpeta temporal con la base, la carpeta del ejecutable, la de
// carátulas y la música por omisión con dos álbumes (3 + 2 pistas).
class Escenario {
public:
    Escenario() {
        poblar_carpeta(musica() / "Rock Nacional" / "Disco Uno", 3);
        poblar_carpeta(musica() / "Jazz Criollo" / "Disco Dos", 2, 3);
        fs::create_directories(dir_ / "exe");
    }

    fs::path musica() const { return dir_ / "Musica"; }
    fs::path ruta_bd() const { return dir_ / "bd" / "biblioteca_ridazer.db"; }
    const fs::path& raiz() const { return dir_.ruta(); }

    OpcionesInicioBiblioteca opciones() {
        OpcionesInicioBiblioteca o;
        o.ruta_base_datos = ruta_bd();
        o.carpeta_ejecutable = dir_ / "exe";
        o.enlaces.opciones_escaneo.carpeta_caratulas = dir_ / "covers";
        o.enlaces.invalidar_cache_albumes = [this] { ++invalidaciones; };
        o.lanzar_hilo = [this](std::string nombre, std::function<void()> cuerpo) {
            hilos.push_back({std::move(nombre), std::move(cuerpo)});
        };
        return o;
    }

    GestorBiblioteca iniciar() {
        auto r = biblioteca::iniciar_biblioteca(musica(), opciones());
        if (!r) {
            ADD_FAILURE() << r.error();
            throw std::runtime_error(r.error());
        }
        return std::move(*r);
    }

    // Ejecuta SQL directo sobre la base del gestor.
    static void sql(GestorBiblioteca& g, const std::string& texto) {
        auto bd = g.base_datos->bloquear();
        pruebas::sql(bd->conexion, texto);
    }
    static std::optional<std::string> texto_sql(GestorBiblioteca& g, const std::string& texto) {
        auto bd = g.base_datos->bloquear();
        return pruebas::texto_sql(bd->conexion, texto);
    }

    int invalidaciones = 0;
    std::vector<HiloLanzado> hilos;

private:
    pruebas::CarpetaTemporal dir_;
};

}  // namespace ridazer::pruebas_gestor
