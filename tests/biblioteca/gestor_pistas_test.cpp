// Las dos consultas de filas de pista: orden del reproductor, lectura estricta
// de cada columna y la conversión a la pista en memoria.
#include <gtest/gtest.h>

#include "biblioteca/gestor_biblioteca_pistas.h"
#include "util_prueba_bd.h"

namespace ridazer::biblioteca {
namespace {

using pruebas::CarpetaTemporal;
using pruebas::sql;

// Fixture that gives each test a new database in its own temporary folder, seeded with three
// performers and four albums that tracks can point to. The names differ in case ('ABBA' against
// 'beta' and 'zeta'), and the ABBA albums differ in year, so the order test can check case-blind
// sorting and sorting by year.
class ConsultasPistas : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = abrir_base_datos(dir_ / "bd.db");
        ASSERT_TRUE(b.ok()) << b.error();
        bd_ = std::move(*b);
        // Seeds the performer and album rows that every pista() call references by id; 'zeta___z'
        // has a NULL year.
        sql(bd_->conexion,
            "INSERT INTO interpretes (id, nombre, actualizado_en) VALUES "
            "('zeta', 'zeta', 0), ('abba', 'ABBA', 0), ('beta', 'beta', 0);"
            "INSERT INTO albumes (id, interprete_id, titulo, anio) VALUES "
            "('abba___arrival', 'abba', 'Arrival', 1976), ('abba___waterloo', 'abba', 'waterloo', 1974),"
            "('zeta___z', 'zeta', 'Z', NULL), ('beta___b', 'beta', 'B', 2000);");
    }
    // Inserta una pista con valores por omisión razonables; `extra` sustituye columnas.
    void pista(std::int64_t id, const std::string& album, const std::string& interprete, int disco, int numero,
               const std::string& columnas_extra = "", const std::string& valores_extra = "") {
        // Builds the INSERT by string concatenation: columnas_extra must begin with a comma and
        // name as many columns as valores_extra supplies. Defaults are title "T<id>", 200 seconds,
        // path "/m/<id>.flac", FLAC at 44100 Hz and 16 bits.
        sql(bd_->conexion, "INSERT INTO pistas (id, album_id, interprete_id, titulo, numero_disco, numero_pista, "
                           "duracion_segundos, ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo" +
                               columnas_extra + ") VALUES (" + std::to_string(id) + ", '" + album + "', '" +
                               interprete + "', 'T" + std::to_string(id) + "', " + std::to_string(disco) + ", " +
                               std::to_string(numero) + ", 200, '/m/" + std::to_string(id) +
                               ".flac', 'FLAC', 44100, 16, 0" + valores_extra + ")");
    }
    // Runs the player query and returns only the ids, in the order the query produced them, so
    // tests can compare order and count in a single vector.
    std::vector<std::int64_t> ids() {
        auto r = pistas_para_reproductor(*bd_);
        EXPECT_TRUE(r.ok());
        std::vector<std::int64_t> v;
        for (const auto& f : *r) v.push_back(f.id);
        return v;
    }

    CarpetaTemporal dir_;
    // Held in an optional because the database can only be opened in SetUp. Members are destroyed
    // in reverse order, so bd_ closes before dir_ removes the folder.
    std::optional<BaseDatosBiblioteca> bd_;
};

// Worked trace: ABBA sorts first, and its 1974 album gives 5. Arrival disc 1 then gives 4 and 7,
// which tie on number 1 and so fall back to id, then 3. Arrival disc 2 gives 2. After that come
// beta (6) and zeta (1).
TEST_F(ConsultasPistas, OrdenDelReproductor) {
    pista(1, "zeta___z", "zeta", 1, 1);
    pista(2, "abba___arrival", "abba", 2, 1);
    pista(3, "abba___arrival", "abba", 1, 2);
    pista(4, "abba___arrival", "abba", 1, 1);
    pista(5, "abba___waterloo", "abba", 1, 1);
    pista(6, "beta___b", "beta", 1, 1);
    pista(7, "abba___arrival", "abba", 1, 1);
    // ABBA antes que beta y zeta sin mirar mayúsculas; 1974 antes que 1976;
    // luego disco, número e id.
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{5, 4, 7, 3, 2, 6, 1}));
}

TEST_F(ConsultasPistas, FilaCompletaYConversion) {
    pista(9, "abba___arrival", "abba", 3, 4,
          ", offset_segundos, ruta_lrc_local, letra_original, letra_espanol, lrc_sincronizado, favorito",
          ", 12.5, '/m/9.lrc', 'hola', NULL, 5, 1");
    // Replaces the default 200 with another integer, so the assertion below proves that an integer
    // stored value is read into the double field.
    sql(bd_->conexion, "UPDATE pistas SET duracion_segundos = 181 WHERE id = 9");
    auto r = pista_por_id(*bd_, 9);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->has_value());
    const FilaPista& f = **r;
    EXPECT_EQ(f.album_id, "abba___arrival");
    EXPECT_EQ(f.interprete_id, "abba");
    EXPECT_EQ(f.interprete_nombre, "ABBA");
    EXPECT_EQ(f.album_titulo, "Arrival");
    EXPECT_EQ(f.numero_disco, 3u);
    EXPECT_EQ(f.numero_pista, 4u);
    EXPECT_EQ(f.duracion_segundos, 181.0);  // entero aceptado
    EXPECT_EQ(f.offset_segundos, 12.5);
    EXPECT_EQ(f.ruta_lrc_local, "/m/9.lrc");
    EXPECT_EQ(f.letra_original, "hola");
    EXPECT_EQ(f.letra_espanol, std::nullopt);
    // Stored as 5 and still expected true, so any non-zero value counts here, unlike favorito in
    // the table test.
    EXPECT_TRUE(f.lrc_sincronizado);
    EXPECT_TRUE(f.favorito);

    // Conversion fills artista and album from the joined performer name and album title, and
    // bits_per_sample from bit_depth.
    const PistaBiblioteca p = convertir_fila_pista(f);
    EXPECT_EQ(p.id, 9);
    EXPECT_EQ(p.ruta_archivo, "/m/9.flac");
    EXPECT_EQ(p.titulo, "T9");
    EXPECT_EQ(p.artista, "ABBA");
    EXPECT_EQ(p.album, "Arrival");
    EXPECT_EQ(p.bits_per_sample, 16u);
    EXPECT_EQ(p.sample_rate, 44100u);
    EXPECT_EQ(p.letra_original, "hola");
    EXPECT_TRUE(p.favorito);

    // An unknown id is not an error: the result is ok and holds an empty optional.
    auto nada = pista_por_id(*bd_, 1234);
    ASSERT_TRUE(nada.ok());
    EXPECT_FALSE(nada->has_value());
}

// Each case changes only track 20, which sits between tracks 10 and 30. A readable row keeps the
// player list at 3; an unreadable one is dropped (2) and pista_por_id finds nothing, with no
// error. Only the exact value 1 makes favorito true, while NULL or junk there still leaves the row
// readable, unlike NULL in lrc_sincronizado. Values outside u32 or negative sample rates are
// rejected, but a bit_depth of 4294967295 fits and is accepted.
TEST_F(ConsultasPistas, FilasIlegiblesYFavoritos) {
    struct Caso {
        const char* cambio;  // se aplica a la pista 20
        bool legible;
        bool favorito;
    };
    const Caso casos[] = {
        {"favorito = 1", true, true},
        {"favorito = 2", true, false},
        {"favorito = NULL", true, false},
        {"favorito = 'x'", true, false},
        {"favorito = 1.5", true, false},
        {"duracion_segundos = 'larga'", false, false},  // NOT NULL impide el NULL
        {"sample_rate = 'alta'", false, false},
        {"sample_rate = 4294967296", false, false},
        {"sample_rate = -1", false, false},
        {"bit_depth = 4294967295", true, false},
        {"numero_pista = 'tres'", false, false},
        {"lrc_sincronizado = NULL", false, false},
        {"titulo = CAST(X'C3' AS TEXT)", false, false},
        {"letra_original = CAST(X'FF' AS TEXT)", false, false},
        {"letra_original = X'41'", false, false},  // un blob no es texto
        {"interprete_id = 'nadie'", false, false},  // sin fila de intérprete
    };
    pista(10, "abba___arrival", "abba", 1, 1);
    pista(20, "abba___arrival", "abba", 1, 2);
    pista(30, "abba___arrival", "abba", 1, 3);
    // Needed so the 'nadie' case can store a performer id with no matching row; the query is then
    // expected to drop that track.
    sql(bd_->conexion, "PRAGMA foreign_keys = OFF");
    for (const auto& c : casos) {
        // Recreating the row each round keeps the cases independent, so no earlier change survives
        // into the next case.
        sql(bd_->conexion, "DELETE FROM pistas WHERE id = 20");
        pista(20, "abba___arrival", "abba", 1, 2);
        sql(bd_->conexion, std::string("UPDATE pistas SET ") + c.cambio + " WHERE id = 20");
        const auto lista = ids();
        EXPECT_EQ(lista.size(), c.legible ? 3u : 2u) << c.cambio;
        auto f = pista_por_id(*bd_, 20);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(f->has_value(), c.legible) << c.cambio;
        if (f->has_value()) {
            EXPECT_EQ((*f)->favorito, c.favorito) << c.cambio;
        }
    }
}

// Dropping the table makes statement preparation fail. rfind(prefix, 0) == 0 checks that the error
// message starts with the prefix, leaving the SQLite detail after it free.
TEST_F(ConsultasPistas, ErrorDePreparacion) {
    sql(bd_->conexion, "PRAGMA foreign_keys = OFF; DROP TABLE pistas");
    auto a = pistas_para_reproductor(*bd_);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().rfind("Error preparando consulta pistas para reproductor: ", 0), 0u) << a.error();
    auto b = pista_por_id(*bd_, 1);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().rfind("Error preparando consulta pista por id: ", 0), 0u) << b.error();
}

}  // namespace
}  // namespace ridazer::biblioteca
