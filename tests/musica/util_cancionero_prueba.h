#pragma once
// Una base de la biblioteca en una carpeta temporal, con una pista de ejemplo a
// mano para las pruebas del cancionero.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/util_prueba_bd.h"

namespace ridazer::pruebas {

class BaseCancionero : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = biblioteca::abrir_base_datos(dir_ / "biblioteca_ridazer.db");
        ASSERT_TRUE(r.ok()) << r.error();
        bd_ = std::make_unique<biblioteca::BaseDatosBiblioteca>(std::move(r).valor());
    }

    // Una pista con ese título (y su intérprete y álbum); devuelve su id.
    std::int64_t pista(const std::string& titulo) {
        if (contador_++ == 0) {
            sql(bd_->conexion, "INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'I', 0)");
            sql(bd_->conexion, "INSERT INTO albumes (id, interprete_id, titulo) VALUES ('i___a', 'i', 'A')");
        }
        sql(bd_->conexion, fmt::format("INSERT INTO pistas (album_id, interprete_id, titulo, duracion_segundos, "
                                       "ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo) VALUES "
                                       "('i___a', 'i', '{}', 100, '/m/{}.flac', 'FLAC', 44100, 16, 0)",
                                       titulo, contador_));
        return bd_->conexion.ultimo_id_insertado();
    }

    CarpetaTemporal dir_;
    std::unique_ptr<biblioteca::BaseDatosBiblioteca> bd_;
    int contador_ = 0;
};

}  // namespace ridazer::pruebas
