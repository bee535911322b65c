// El cancionero guardado: muestras, filtro, guardado, borrado y forma JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "musica/cancionero/almacen.h"
#include "musica/util_cancionero_prueba.h"

namespace ridazer::musica {
namespace {

using pruebas::entero_sql;
using pruebas::sql;
using pruebas::texto_sql;

// Fixture over the database bd_ of pruebas::BaseCancionero; its two helpers let each test build
// and store a sheet in one call.
class Almacen : public pruebas::BaseCancionero {
protected:
    // Builds a sheet where only title and artist vary; tuning, format "chordpro" and content
    // "[C]hola" are fixed. Id, track, key, path, time and source keep their defaults, and several
    // tests rely on that.
    HojaAGuardar hoja(const std::string& titulo, const std::string& artista) {
        HojaAGuardar h;
        h.titulo = titulo;
        h.artista = artista;
        h.afinacion_instrumento = "E A D G B E";
        h.formato = "chordpro";
        h.contenido_cifrado = "[C]hola";
        return h;
    }
    // Stores the sheet and returns its id. On failure it records the error through EXPECT_TRUE and
    // returns 0, so the test goes on and fails at its next id comparison instead of dereferencing
    // an empty result.
    std::int64_t guardar(const HojaAGuardar& h) {
        auto r = guardar_en_cancionero(*bd_, h);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : 0;
    }
};

// Listing an empty table seeds three sample rows and returns them by descending id, so the last
// seeded (id 3, key G) comes first. None of them is linked to a track.
TEST_F(Almacen, UnaTablaVaciaRecibeLasTresMuestras) {
    auto lista = listar_cancionero(*bd_, std::nullopt);
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[0].id, 3);
    EXPECT_EQ(lista[1].id, 2);
    EXPECT_EQ(lista[2].id, 1);
    EXPECT_EQ(lista[0].tonalidad_original, "G");
    EXPECT_EQ(lista[1].tonalidad_original, "E");
    EXPECT_EQ(lista[2].tonalidad_original, "Bm");
    for (const auto& t : lista) {
        EXPECT_EQ(t.fuente, "rezoduz_aroravo");
        EXPECT_EQ(t.formato, "lacuerda_txt");
        EXPECT_EQ(t.afinacion_instrumento, "E A D G B E");
        EXPECT_FALSE(t.pista_id);
    }
    // Borradas todas, vuelven.
    sql(bd_->conexion, "DELETE FROM tablaturas_canciones");
    // Seeding happens whenever the table is empty at listing time, and the COUNT shows that the
    // rows are written to the table, not just returned.
    EXPECT_EQ(listar_cancionero(*bd_, std::nullopt).size(), 3u);
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM tablaturas_canciones"), 3);
}

// The filter looks only at title and artist: the third sheet holds "sol gie" in its content and
// never matches. The six rows are the three samples plus the three saved sheets.
TEST_F(Almacen, FiltroPorTituloOArtista) {
    (void)listar_cancionero(*bd_, std::nullopt);
    // Listing first seeds the samples, so the saved sheets get ids after 1–3 and the unfiltered
    // count is fixed at six.
    const auto gie = guardar(hoja("Canción", "Los GiEntes"));
    const auto sol = guardar(hoja("SOL y luna", "Nadie"));
    auto h = hoja("Otra", "Otro");
    h.contenido_cifrado = "sol gie";
    guardar(h);
    auto ids = [&](std::optional<std::string> f) {
        std::vector<std::int64_t> r;
        for (const auto& t : listar_cancionero(*bd_, f)) r.push_back(t.id);
        return r;
    };
    // A filter made only of spaces behaves like no filter.
    EXPECT_EQ(ids(std::string("   ")).size(), 6u);
    EXPECT_EQ(ids(std::nullopt).size(), 6u);
    EXPECT_EQ(ids(std::string("GIE")), std::vector<std::int64_t>{gie});
    // Surrounding spaces are trimmed, and "sol y" then matches "SOL y luna" without regard to
    // case.
    EXPECT_EQ(ids(std::string("  sol y ")), std::vector<std::int64_t>{sol});
    EXPECT_EQ(ids(std::string("CANCIÓN")), std::vector<std::int64_t>{gie});  // minúsculas Unicode
    EXPECT_TRUE(ids(std::string("nada de esto")).empty());
}

// An id of 0 or below means insert, and both loop passes get a new id above the three samples.
TEST_F(Almacen, InsertarYActualizar) {
    (void)listar_cancionero(*bd_, std::nullopt);
    const auto pista = this->pista("Luna");
    for (std::int64_t id : {0, -4}) {
        auto h = hoja("Nueva", "A");
        h.id = id;
        EXPECT_GT(guardar(h), 3);
    }
    auto h = hoja("Luna", "Ana");
    h.pista_id = pista;
    h.tonalidad_original = "Em";
    h.ruta_archivo_origen = "/c/luna.md";
    h.mtime_archivo = 1700000000;
    h.fuente = "archivo_local";
    const auto id = guardar(h);

    // Una actualización sin pista, ruta ni hora se queda las guardadas; sin tonalidad, la borra.
    auto u = hoja("Luna 2", "Ana");
    u.id = id;
    // "ChordPro" is not one of the exact lowercase formats, so it is stored as lacuerda_txt, as
    // FormatosNormalizados also shows.
    u.formato = "ChordPro";
    EXPECT_EQ(guardar(u), id);
    auto fila = listar_cancionero(*bd_, std::string("Luna 2")).at(0);
    EXPECT_EQ(fila.pista_id, pista);
    EXPECT_EQ(fila.ruta_archivo_origen, "/c/luna.md");
    EXPECT_EQ(fila.mtime_archivo, 1700000000);
    EXPECT_FALSE(fila.tonalidad_original);
    EXPECT_EQ(fila.formato, "lacuerda_txt");
    // The update carries no source, and the stored one changes from archivo_local to usuario_pro.
    EXPECT_EQ(fila.fuente, "usuario_pro");

    // Un id cuya fila ya no está guarda una fila nueva en lugar de perder la hoja.
    ASSERT_TRUE(eliminar_del_cancionero(*bd_, id).ok());
    u.titulo = "Rescatada";
    // The id still points at the deleted row, yet guardar returns a fresh id, and the title lands
    // in that new row.
    const auto nuevo = guardar(u);
    EXPECT_NE(nuevo, id);
    EXPECT_EQ(texto_sql(bd_->conexion, fmt::format("SELECT titulo FROM tablaturas_canciones WHERE id = {}", nuevo)),
              "Rescatada");
    // Borrar un id que no existe no es un fallo.
    EXPECT_TRUE(eliminar_del_cancionero(*bd_, 9999).ok());
}

// Only the exact lowercase names chordpro, raw_tab and lacuerda_txt are stored as given. A
// different case, an unknown name or an empty string becomes lacuerda_txt. Each title is the given
// format, which labels the failing case.
TEST_F(Almacen, FormatosNormalizados) {
    struct Caso {
        const char* dado;
        const char* guardado;
    };
    for (const Caso& c : std::vector<Caso>{{"chordpro", "chordpro"},
                                           {"raw_tab", "raw_tab"},
                                           {"lacuerda_txt", "lacuerda_txt"},
                                           {"ChordPro", "lacuerda_txt"},
                                           {"abc", "lacuerda_txt"},
                                           {"markdown_tab", "lacuerda_txt"},
                                           {"", "lacuerda_txt"}}) {
        auto h = hoja(c.dado, "F");
        h.formato = c.dado;
        const auto id = guardar(h);
        EXPECT_EQ(texto_sql(bd_->conexion, fmt::format("SELECT formato FROM tablaturas_canciones WHERE id = {}", id)),
                  c.guardado)
            << c.dado;
    }
}

// A track id with no row breaks the foreign key, so the connection enforces it. The message prefix
// tells insert from update, and the final count of 1 shows that neither failed call left a row.
TEST_F(Almacen, ErroresDeLaBase) {
    auto h = hoja("T", "A");
    h.pista_id = 777;  // ninguna pista con ese id
    auto r = guardar_en_cancionero(*bd_, h);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Error insertando en cancionero: FOREIGN KEY constraint failed");
    h.pista_id.reset();
    const auto id = guardar(h);
    h.id = id;
    h.pista_id = 777;
    r = guardar_en_cancionero(*bd_, h);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Error actualizando cancionero: FOREIGN KEY constraint failed");
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM tablaturas_canciones"), 1);
}

// Rows are inserted directly with NULL tuning, format and source. The table is not empty, so no
// samples are added, and reading fills those NULLs with E A D G B E, lacuerda_txt and usuario.
TEST_F(Almacen, LecturaConNulosYFormaJson) {
    sql(bd_->conexion,
        "INSERT INTO tablaturas_canciones (id, titulo, artista, afinacion_instrumento, formato, contenido_cifrado, "
        "fuente) VALUES (1, 'T', 'A', NULL, NULL, 'x', NULL), (2, 'T', x'41', NULL, NULL, 'x', NULL)");
    const auto lista = listar_cancionero(*bd_, std::nullopt);
    ASSERT_EQ(lista.size(), 1u);  // la fila con un artista que no es texto no se lee
    EXPECT_EQ(lista[0].afinacion_instrumento, "E A D G B E");
    EXPECT_EQ(lista[0].formato, "lacuerda_txt");
    EXPECT_EQ(lista[0].fuente, "usuario");
    // The JSON object lists its keys alphabetically, since nlohmann::json keeps objects sorted by
    // key, and each absent optional is written as null.
    EXPECT_EQ(serializar_tablatura(lista[0]).dump(),
              R"({"afinacion_instrumento":"E A D G B E","artista":"A","contenido_cifrado":"x","formato":"lacuerda_txt",)"
              R"("fuente":"usuario","id":1,"mtime_archivo":null,"pista_id":null,"ruta_archivo_origen":null,)"
              R"("titulo":"T","tonalidad_original":null})");
    TablaturaCancion t;
    // The byte 0xFF is not valid UTF-8. Serialization swaps it for U+FFFD, whose UTF-8 bytes are
    // EF BF BD, and keeps the rest of the path.
    t.ruta_archivo_origen = std::string("/c/\xff.md");
    EXPECT_EQ(serializar_tablatura(t)["ruta_archivo_origen"], "/c/\xEF\xBF\xBD.md");
}

}  // namespace
}  // namespace ridazer::musica
