/*
 * Exercises the SQLite query layer of biblioteca on a fresh database for each test. The areas
 * covered are catalogue listings with filters and ordering, statistics, favourite toggles,
 * key-value settings, music folder lists, enrichment backlogs, lyrics, musical analysis and
 * songbook lookups. The Consultas fixture opens the database inside a temporary folder in SetUp.
 * Its helpers insert performers, albums and tracks with raw SQL, so each test builds only the rows
 * it needs before calling the public query functions. Several tests drop or rename tables, or add
 * triggers that abort. They then check the exact error text returned and that a failed write
 * leaves earlier data unchanged.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>

#include "biblioteca/consultas_ajustes.h"
#include "biblioteca/consultas_catalogo.h"
#include "biblioteca/consultas_enriquecimiento.h"
#include "biblioteca/util_prueba_bd.h"
#include "comun/reloj.h"
#include "apoyo/entorno_temporal.h"

namespace ridazer {
namespace {

using namespace biblioteca;
using pruebas::CarpetaTemporal;
using pruebas::entero_sql;
using pruebas::sql;
using pruebas::texto_sql;
namespace fs = std::filesystem;

// Members are destroyed in reverse order of declaration, so bd_ is released before dir_, the
// temporary folder that holds the database file.
class Consultas : public ::testing::Test {
protected:
    // A fatal failure inside SetUp stops the test body from running. std::move(r).valor() moves
    // the opened database out of the result into the owned pointer.
    void SetUp() override {
        auto r = abrir_base_datos(dir_ / "biblioteca_ridazer.db");
        ASSERT_TRUE(r.ok()) << r.error();
        bd_ = std::make_unique<BaseDatosBiblioteca>(std::move(r).valor());
    }

    // Arguments are spliced into SQL text. id and nombre are wrapped in quotes here, while genero
    // and biografia go in as raw SQL literals. Callers therefore pass "'Jazz'" with its own
    // quotes, or rely on the "NULL" default. None of these arguments may contain a single quote.
    void interprete(const std::string& id, const std::string& nombre, const std::string& genero = "NULL",
                    const std::string& biografia = "NULL") {
        sql(bd_->conexion, fmt::format("INSERT INTO interpretes (id, nombre, genero_principal, biografia, "
                                       "actualizado_en) VALUES ('{}', '{}', {}, {}, 0)",
                                       id, nombre, genero, biografia));
    }
    // Follows the same convention: anio and genero are raw SQL literals defaulting to NULL, while
    // the ids and title are quoted here.
    void album(const std::string& id, const std::string& interprete_id, const std::string& titulo,
               const std::string& anio = "NULL", const std::string& genero = "NULL") {
        sql(bd_->conexion, fmt::format("INSERT INTO albumes (id, interprete_id, titulo, anio, genero) VALUES "
                                       "('{}', '{}', '{}', {}, {})",
                                       id, interprete_id, titulo, anio, genero));
    }
    // The pre-incremented contador_ gives each track a unique ruta_archivo of the form
    // "/m/<album>-<n>.flac". The first track of a test ends in "-1", the second in "-2", whatever
    // album each belongs to. The returned rowid is the track id that the other calls take.
    std::int64_t pista(const std::string& album_id, const std::string& interprete_id, const std::string& titulo,
                       double duracion = 100.0) {
        sql(bd_->conexion, fmt::format("INSERT INTO pistas (album_id, interprete_id, titulo, duracion_segundos, "
                                       "ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo) VALUES "
                                       "('{}', '{}', '{}', {}, '/m/{}-{}.flac', 'FLAC', 44100, 16, 0)",
                                       album_id, interprete_id, titulo, duracion, album_id, ++contador_));
        return bd_->conexion.ultimo_id_insertado();
    }

    // Reduces a consultar_albumes result to its ids in the returned order. On error it records a
    // non-fatal failure and returns an empty list, so the caller's comparison fails as well.
    std::vector<std::string> ids_albumes(const std::optional<std::string>& interprete,
                                         const std::optional<std::string>& genero, std::optional<std::int32_t> anio,
                                         const std::optional<std::string>& texto) {
        auto r = consultar_albumes(*bd_, interprete, genero, anio, texto);
        EXPECT_TRUE(r.ok()) << r.error();
        std::vector<std::string> ids;
        if (r.ok()) {
            for (const auto& f : *r) ids.push_back(f.id);
        }
        return ids;
    }

    // dir_ must be declared before bd_ for the destruction order noted on the class.
    CarpetaTemporal dir_;
    std::unique_ptr<BaseDatosBiblioteca> bd_;
    // Counts tracks across the whole test rather than per album, which keeps every file path
    // distinct.
    int contador_ = 0;
};

// ------------------------------------------------------------ catálogo

TEST_F(Consultas, BibliotecaVacia) {
    // An empty database is not an error: both lists come back empty and every statistic is zero or
    // empty.
    auto albumes = consultar_albumes(*bd_, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(albumes.ok());
    EXPECT_TRUE(albumes->empty());
    auto interpretes = consultar_interpretes(*bd_, std::nullopt, std::nullopt);
    ASSERT_TRUE(interpretes.ok());
    EXPECT_TRUE(interpretes->empty());
    const auto e = consultar_estadisticas(*bd_);
    EXPECT_EQ(e.total_interpretes, 0u);
    EXPECT_EQ(e.total_albumes, 0u);
    EXPECT_EQ(e.total_pistas, 0u);
    EXPECT_EQ(e.duracion_total_segundos, 0.0);
    EXPECT_TRUE(e.generos.empty());
    EXPECT_TRUE(e.anios.empty());
}

// Performer names differ in case ("Alfa" against "zeta banda"), and the years include NULL and 0.
// Two titles begin with a digit and contain LIKE wildcards, so ordering and filtering can be told
// apart.
TEST_F(Consultas, FiltrosYOrdenDeAlbumes) {
    interprete("zeta", "zeta banda");
    interprete("alfa", "Alfa");
    album("alfa___r1", "alfa", "rojo", "1990", "'Rock'");
    album("alfa___r2", "alfa", "Azul", "1985", "'Hard Rock'");
    album("alfa___s", "alfa", "sin año", "NULL", "'Rockabilly'");
    album("alfa___c", "alfa", "cero", "0", "'Jazz'");
    album("zeta___a", "zeta", "Amarillo", "2001", "'Pop'");
    album("zeta___p", "zeta", "100%_puro", "2001", "'Pop'");

    // The unfiltered order is by performer, then year ascending with NULL before 0, then title.
    // For zeta both albums are from 2001, so title decides, and "100%_puro" sorts before
    // "Amarillo".
    const std::vector<std::string> catalogo = {"alfa___s", "alfa___c", "alfa___r2", "alfa___r1", "zeta___p",
                                               "zeta___a"};
    struct Caso {
        const char* que;
        std::optional<std::string> interprete, genero;
        std::optional<std::int32_t> anio;
        std::optional<std::string> texto;
        std::vector<std::string> esperado;
    };
    // Genre is a case-insensitive substring match: "rock" finds "Rock", "Hard Rock" and
    // "Rockabilly", while the untrimmed " rock" finds only "Hard Rock". Text is trimmed and
    // matched against title and performer name. "0%_p" finds only "100%_puro", so % and _ in the
    // search text are literal. A year of zero or below, or an empty performer, does not filter.
    const std::vector<Caso> casos = {
        {"sin filtros: intérprete, año y título", {}, {}, {}, {}, catalogo},
        {"género Todos no filtra", {}, "Todos", {}, {}, catalogo},
        {"género vacío no filtra", {}, "", {}, {}, catalogo},
        {"rock en minúsculas", {}, "rock", {}, {}, {"alfa___s", "alfa___r2", "alfa___r1"}},
        {"género sin recortar", {}, " rock", {}, {}, {"alfa___r2"}},
        {"texto de sólo espacios no filtra", {}, {}, {}, "  \t ", catalogo},
        {"texto recortado", {}, {}, {}, "  amar  ", {"zeta___a"}},
        {"texto en el intérprete", {}, {}, {}, "ZETA", {"zeta___p", "zeta___a"}},
        {"comodines sin escapar", {}, {}, {}, "0%_p", {"zeta___p"}},
        {"año", {}, {}, 1990, {}, {"alfa___r1"}},
        {"año 0 no filtra", {}, {}, 0, {}, catalogo},
        {"año negativo no filtra", {}, {}, -3, {}, catalogo},
        {"año que no tiene nadie", {}, {}, 1234, {}, {}},
        {"intérprete: año y título", "alfa", {}, {}, {}, {"alfa___s", "alfa___c", "alfa___r2", "alfa___r1"}},
        {"intérprete vacío: todos por año", "", {}, {}, {},
         {"alfa___s", "alfa___c", "alfa___r2", "alfa___r1", "zeta___p", "zeta___a"}},
        {"filtros juntos", "zeta", "POP", 2001, "puro", {"zeta___p"}},
        {"texto con comilla", {}, {}, {}, "o'; DROP TABLE albumes; --", {}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ids_albumes(c.interprete, c.genero, c.anio, c.texto), c.esperado) << c.que;
    }
    // All six rows still exist after the case whose text contains a quote and a DROP, so that text
    // was matched as data.
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM albumes"), 6);
}

// Albums whose row cannot be read are skipped rather than failing the whole query. Here that
// removes i___b, with NULL total_pistas, and i___a, with a text year. A favourite stored as the
// text 'mucho' reads as not favourite.
TEST_F(Consultas, FilasDeAlbumIlegiblesSeSaltanYElFavoritoRaroNoEsFavorito) {
    interprete("i", "I");
    album("i___a", "i", "A", "2000");
    album("i___b", "i", "B", "2001");
    album("i___c", "i", "C", "2002");
    album("i___d", "i", "D", "2003");
    sql(bd_->conexion, "UPDATE albumes SET total_pistas = NULL WHERE id = 'i___b'");
    sql(bd_->conexion, "UPDATE albumes SET favorito = 'mucho', total_pistas = 3 WHERE id = 'i___c'");
    sql(bd_->conexion, "UPDATE albumes SET favorito = 1, ruta_caratula = 'cache_revista/covers/i___d.jpg', "
                       "historia_disco = 'Érase' WHERE id = 'i___d'");
    sql(bd_->conexion, "UPDATE albumes SET anio = 'antiguo' WHERE id = 'i___a'");  // no se lee como entero

    auto r = consultar_albumes(*bd_, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].id, "i___c");
    EXPECT_FALSE((*r)[0].favorito);
    EXPECT_EQ((*r)[0].total_pistas, 3);
    const auto& d = (*r)[1];
    EXPECT_EQ(d.id, "i___d");
    EXPECT_TRUE(d.favorito);
    EXPECT_EQ(d.interprete_nombre, "I");
    EXPECT_EQ(d.anio, 2003);
    EXPECT_EQ(d.ruta_caratula, "cache_revista/covers/i___d.jpg");
    EXPECT_EQ(d.historia_disco, "Érase");
    // A NULL genre gives an empty optional. caratula_url stays empty even though ruta_caratula is
    // set.
    EXPECT_FALSE(d.genero);
    EXPECT_FALSE(d.caratula_url);
}

// Every performer is listed, including one with no albums, who gets zero counts. Sorting by name
// ignores case, so "bruno" falls between "Ana" and "Carla".
TEST_F(Consultas, InterpretesConSusCuentas) {
    interprete("a", "Ana", "'Jazz'", "'cantante de jazz'");
    interprete("b", "bruno", "'Pop'");
    interprete("c", "Carla");
    album("a___1", "a", "Uno", "2000", "'Jazz'");
    album("a___2", "a", "Dos", "2001", "'Rock'");
    // The 20 tracks are split 12 on a___1 and 8 on a___2, all belonging to Ana.
    for (int i = 0; i < 20; ++i) pista(i < 12 ? "a___1" : "a___2", "a", fmt::format("t{}", i));
    album("b___1", "b", "Solo", "1999", "'Jazz fusión'");
    pista("b___1", "b", "x");

    auto todos = consultar_interpretes(*bd_, std::nullopt, std::nullopt);
    ASSERT_TRUE(todos.ok()) << todos.error();
    ASSERT_EQ(todos->size(), 3u);
    EXPECT_EQ((*todos)[0].nombre, "Ana");
    EXPECT_EQ((*todos)[0].total_albumes, 2u);
    EXPECT_EQ((*todos)[0].total_pistas, 20u);
    EXPECT_EQ((*todos)[0].genero_principal, "Jazz");
    EXPECT_EQ((*todos)[1].nombre, "bruno");  // orden sin mirar mayúsculas
    EXPECT_EQ((*todos)[2].nombre, "Carla");
    EXPECT_EQ((*todos)[2].total_albumes, 0u);
    EXPECT_EQ((*todos)[2].total_pistas, 0u);

    // Formatting id:albums:tracks lets one comparison check both which performers pass and their
    // counts.
    auto nombres = [&](const std::optional<std::string>& genero, const std::optional<std::string>& texto) {
        auto r = consultar_interpretes(*bd_, genero, texto);
        EXPECT_TRUE(r.ok());
        std::vector<std::string> v;
        for (const auto& f : *r) v.push_back(fmt::format("{}:{}:{}", f.id, f.total_albumes, f.total_pistas));
        return v;
    };
    // A genre filter matches the performer's own genre or any of their album genres. Bruno's genre
    // is Pop, but his album "Jazz fusión" matches "jazz".
    EXPECT_EQ(nombres("jazz", std::nullopt), (std::vector<std::string>{"a:2:20", "b:1:1"}));
    // El género del intérprete no encaja y sólo uno de sus álbumes sí: sólo ése cuenta.
    EXPECT_EQ(nombres("rock", std::nullopt), (std::vector<std::string>{"a:1:20"}));
    EXPECT_EQ(nombres("Todos", std::nullopt).size(), 3u);
    // Free text is trimmed and matched case-insensitively. It is checked against the biography,
    // here "cantante de jazz", and the name: "arl" finds Carla. Text made only of spaces does not
    // filter.
    EXPECT_EQ(nombres(std::nullopt, " JAZZ "), (std::vector<std::string>{"a:2:20"}));  // en la biografía
    EXPECT_EQ(nombres(std::nullopt, "arl"), (std::vector<std::string>{"c:0:0"}));
    EXPECT_EQ(nombres(std::nullopt, "   ").size(), 3u);
}

// The genre values mix case, surrounding spaces, blanks and NULL. The years include NULL, a
// duplicate, and the values 1899, 1900 and 1901.
TEST_F(Consultas, Estadisticas) {
    interprete("a", "A", "'Jazz'");
    interprete("b", "B", "'  '");
    interprete("c", "C", "'jazz'");
    album("a___1", "a", "1", "1899", "' Jazz'");
    album("a___2", "a", "2", "1900", "'Rock '");
    album("a___3", "a", "3", "NULL", "''");
    album("a___4", "a", "4", "1901", "'Rock'");
    album("a___5", "a", "5", "2020");
    album("a___6", "a", "6", "2020");
    pista("a___1", "a", "x", 60.5);
    pista("a___1", "a", "y", 120.25);

    auto e = consultar_estadisticas(*bd_);
    EXPECT_EQ(e.total_interpretes, 3u);
    EXPECT_EQ(e.total_albumes, 6u);
    EXPECT_EQ(e.total_pistas, 2u);
    // Both tracks are on a___1: 60.5 + 120.25 = 180.75.
    EXPECT_DOUBLE_EQ(e.duracion_total_segundos, 180.75);
    // Orden por bytes de los valores sin recortar: "  ", " Jazz", "Jazz", "Rock", "Rock ", "jazz".
    EXPECT_EQ(e.generos, (std::vector<std::string>{"Jazz", "Rock", "jazz"}));
    // Years come back newest first, with duplicates merged and NULL dropped. Only years after 1900
    // appear, so 1899 and 1900 are left out while 1901 stays.
    EXPECT_EQ(e.anios, (std::vector<std::int32_t>{2020, 1901}));

    // Sin tabla de pistas legible, el resto se sigue contando.
    sql(bd_->conexion, "PRAGMA foreign_keys = OFF; ALTER TABLE pistas RENAME TO pistas_viejas;");
    e = consultar_estadisticas(*bd_);
    EXPECT_EQ(e.total_interpretes, 3u);
    EXPECT_EQ(e.total_albumes, 6u);
    EXPECT_EQ(e.total_pistas, 0u);
    EXPECT_EQ(e.duracion_total_segundos, 0.0);
}

// Both listing functions return an error carrying SQLite's message. The performer query also reads
// albumes, and its error names that table.
TEST_F(Consultas, ErroresDeLasListas) {
    sql(bd_->conexion, "PRAGMA foreign_keys = OFF; DROP TABLE pistas; DROP TABLE albumes;");
    auto a = consultar_albumes(*bd_, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "Error preparando consulta álbumes: no such table: albumes");
    auto i = consultar_interpretes(*bd_, std::nullopt, std::nullopt);
    ASSERT_FALSE(i.ok());
    EXPECT_EQ(i.error(), "Error preparando consulta intérpretes: no such table: albumes");
}

// ------------------------------------------------------------ favoritos y ajustes

TEST_F(Consultas, FavoritosSeAlternan) {
    interprete("i", "I");
    album("i___a", "i", "A");
    const auto id = pista("i___a", "i", "t");

    // The first toggle from the default stores 1 and returns the new value, true; the second
    // stores 0 and returns false.
    auto r = actualizar_favorito_pista(*bd_, id);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(*r);
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT favorito FROM pistas"), 1);
    r = actualizar_favorito_pista(*bd_, id);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT favorito FROM pistas"), 0);

    struct Caso {
        const char* guardado;
        bool esperado;
    };
    // Only a positive stored integer counts as set, so 2 and 1 toggle to false. Zero, NULL, a
    // negative number and text all toggle to true. Whatever was stored before, the result is
    // written back as 0 or 1.
    for (const Caso& c : std::vector<Caso>{{"2", false}, {"1", false}, {"0", true}, {"NULL", true},
                                           {"-4", true}, {"'sí'", true}}) {
        sql(bd_->conexion, fmt::format("UPDATE albumes SET favorito = {}", c.guardado));
        auto ra = actualizar_favorito_album(*bd_, "i___a");
        ASSERT_TRUE(ra.ok()) << ra.error();
        EXPECT_EQ(*ra, c.esperado) << c.guardado;
        EXPECT_EQ(entero_sql(bd_->conexion, "SELECT favorito FROM albumes"), c.esperado ? 1 : 0) << c.guardado;
    }

    // Un id que no existe es un fallo y no cambia nada.
    auto no_pista = actualizar_favorito_pista(*bd_, 999);
    ASSERT_FALSE(no_pista.ok());
    EXPECT_EQ(no_pista.error(), "Error actualizando favorito de pista: no existe la pista 999");
    auto no_album = actualizar_favorito_album(*bd_, "x' OR '1'='1");
    ASSERT_FALSE(no_album.ok());
    EXPECT_EQ(no_album.error(), "Error actualizando favorito de album: no existe el álbum x' OR '1'='1");
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM albumes"), 1);
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT favorito FROM albumes"), 1);  // el del último caso, intacto

    // Un fallo de SQLite lleva su mensaje.
    sql(bd_->conexion, "CREATE TRIGGER no_favoritos BEFORE UPDATE OF favorito ON pistas "
                       "BEGIN SELECT RAISE(ABORT, 'prohibido'); END");
    // An aborting trigger makes the function fail with a fixed prefix followed by SQLite's
    // message.
    auto falla = actualizar_favorito_pista(*bd_, id);
    ASSERT_FALSE(falla.ok());
    EXPECT_EQ(falla.error(), "Error actualizando favorito de pista: prohibido");
}

TEST_F(Consultas, AjustesClaveValor) {
    // A key never saved reads as an empty optional. Saving the same key twice keeps one row
    // holding the latest value, quotes and comment markers included. An empty string is stored as
    // a real value.
    EXPECT_FALSE(leer_configuracion(*bd_, "nunca"));
    ASSERT_TRUE(guardar_configuracion(*bd_, "directorio_cancionero", "/a").ok());
    ASSERT_TRUE(guardar_configuracion(*bd_, "directorio_cancionero", "/b'; --").ok());
    EXPECT_EQ(leer_configuracion(*bd_, "directorio_cancionero"), "/b'; --");
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM configuracion_sistema"), 1);
    ASSERT_TRUE(guardar_configuracion(*bd_, "vacia", "").ok());
    EXPECT_EQ(leer_configuracion(*bd_, "vacia"), "");

    // After the table is dropped, a read gives an empty optional rather than an error. A save
    // returns an error that carries SQLite's message.
    sql(bd_->conexion, "DROP TABLE configuracion_sistema");
    EXPECT_FALSE(leer_configuracion(*bd_, "directorio_cancionero"));
    auto r = guardar_configuracion(*bd_, "k", "v");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Error fijando configuración k: no such table: configuracion_sistema");
}

using Entorno = pruebas::EntornoTemporal;

TEST_F(Consultas, CarpetasDeMusica) {
    const fs::path home = dir_ / "casa";
    // HOME points into the temporary folder and XDG_CONFIG_HOME is cleared, so lookups only see
    // files this test writes, starting under $HOME/.config.
    Entorno h("HOME", home.string());
    Entorno x("XDG_CONFIG_HOME", std::nullopt);

    // Sin user-dirs.dirs: $HOME/Music.
    EXPECT_EQ(carpeta_musica_predeterminada(), home / "Music");
    EXPECT_EQ(cargar_carpetas_musica(*bd_), (std::vector<fs::path>{home / "Music"}));

    // XDG_MUSIC_DIR is taken from user-dirs.dirs with $HOME expanded. The comment line and the
    // other keys are ignored.
    pruebas::escribir_archivo(home / ".config" / "user-dirs.dirs",
                              "# comentario\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\nXDG_MUSIC_DIR=\"$HOME/Música\"\n");
    EXPECT_EQ(carpeta_musica_predeterminada(), home / "Música");
    {
        // XDG_CONFIG_HOME moves where the file is looked up. An absolute path is used as written.
        // A value of "$HOME/" counts as disabled and falls back to $HOME/Music. The cases after
        // this block expect $HOME/Música again, so leaving the block restores the earlier setting.
        Entorno otra("XDG_CONFIG_HOME", (dir_ / "cfg").string());
        pruebas::escribir_archivo(dir_ / "cfg" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"/srv/musica\"\n");
        EXPECT_EQ(carpeta_musica_predeterminada(), fs::path("/srv/musica"));
        pruebas::escribir_archivo(dir_ / "cfg" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/\"\n");
        EXPECT_EQ(carpeta_musica_predeterminada(), home / "Music");  // desactivada
    }

    struct Caso {
        const char* que;
        std::optional<std::string> guardado;
        std::vector<fs::path> esperado;
    };
    const std::vector<Caso> casos = {
        {"nada guardado", std::nullopt, {home / "Música"}},
        {"arreglo vacío: una lista vacía", "[]", {}},
        {"JSON inválido", "[\"/a\",", {home / "Música"}},
        {"no es arreglo", "{\"a\":1}", {home / "Música"}},
        {"elemento no texto", "[\"/a\", 3]", {home / "Música"}},
        {"dos carpetas en su orden aunque no existan", "[\"/no/existe\", \" /con espacios \"]",
         {"/no/existe", " /con espacios "}},
        // Lo que guardaron versiones anteriores (con U+FFFD o con '%') se lee igual.
        {"texto antiguo tal cual", "[\"/mal\xEF\xBF\xBD\", \"/100%FF\"]", {"/mal\xEF\xBF\xBD", "/100%FF"}},
        {"bytes marcados", "[\"\\u0000/caf%E9/%25\"]", {std::string("/caf\xE9/%")}},
        {"bytes marcados con un escape roto", "[\"\\u0000/caf%E\"]", {home / "Música"}},
    };
    for (const auto& c : casos) {
        // Clearing the table first stops one case's save from leaking into the next.
        sql(bd_->conexion, "DELETE FROM configuracion_sistema");
        if (c.guardado) {
            ASSERT_TRUE(guardar_configuracion(*bd_, CLAVE_CARPETAS_MUSICA, *c.guardado).ok());
        }
        EXPECT_EQ(cargar_carpetas_musica(*bd_), c.esperado) << c.que;
    }

    // Cada ruta vuelve con sus bytes exactos; las que son UTF-8 válido se
    // guardan como siempre.
    const std::vector<fs::path> rutas = {"/música/uno", "/dos\"comillas", std::string("/mal\xFF"),
                                         std::string("/caf\xE9 100%/m\xC3\xBAsica")};
    EXPECT_TRUE(guardar_carpetas_musica(*bd_, rutas).ok());
    EXPECT_EQ(leer_configuracion(*bd_, CLAVE_CARPETAS_MUSICA),
              "[\"/música/uno\",\"/dos\\\"comillas\",\"\\u0000/mal%FF\",\"\\u0000/caf%E9 100%25/música\"]");
    EXPECT_EQ(cargar_carpetas_musica(*bd_), rutas);

    // Si no se puede guardar, queda la lista anterior.
    sql(bd_->conexion, "CREATE TRIGGER congelada BEFORE UPDATE ON configuracion_sistema "
                       "BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(guardar_carpetas_musica(*bd_, {"/otra"}).ok());
    EXPECT_EQ(cargar_carpetas_musica(*bd_).size(), 4u);

    Entorno sin_home("HOME", std::nullopt);
    // Without HOME a non-empty default is still returned; its value is not checked.
    EXPECT_FALSE(carpeta_musica_predeterminada().empty());
}

// ------------------------------------------------------------ enriquecimiento, letras y análisis

TEST_F(Consultas, ListasDePendientes) {
    // With no rows, all three backlogs are empty rather than failing.
    EXPECT_TRUE(pistas_pendientes(*bd_, 8).empty());
    EXPECT_TRUE(albumes_pendientes(*bd_, 8).empty());
    EXPECT_TRUE(interpretes_pendientes(*bd_, 8).empty());

    interprete("i", "Intérprete");
    interprete("j", "Hecho");
    // Performer j is marked enriched, so only i should be pending.
    sql(bd_->conexion, "UPDATE interpretes SET enriquecido = 1 WHERE id = 'j'");
    album("i___a", "i", "Sin nada");
    album("i___b", "i", "Con portada sin historia");
    album("i___c", "i", "Con todo");
    album("i___d", "i", "Enriquecido");
    // An empty history counts as missing, so i___b is pending despite its cover. i___c has both
    // cover and history and is not pending; i___d is excluded because it is enriched.
    sql(bd_->conexion, "UPDATE albumes SET ruta_caratula = 'c.jpg', historia_disco = '' WHERE id = 'i___b'");
    sql(bd_->conexion, "UPDATE albumes SET ruta_caratula = 'c.jpg', historia_disco = 'h' WHERE id = 'i___c'");
    sql(bd_->conexion, "UPDATE albumes SET enriquecido = 1 WHERE id = 'i___d'");
    // Durations run from 10 to 29, which the later lower bound of 10 relies on. A 21st track
    // marked enriched must not appear.
    for (int n = 0; n < 20; ++n) pista("i___a", "i", fmt::format("t{}", n), 10.0 + n);
    const auto hecha = pista("i___a", "i", "hecha");
    sql(bd_->conexion, fmt::format("UPDATE pistas SET enriquecido = 1 WHERE id = {}", hecha));
    // Una pista cuyo álbum no existe: las uniones internas la dejan fuera.
    sql(bd_->conexion, "PRAGMA foreign_keys = OFF");
    pista("huerfano", "i", "suelta");
    sql(bd_->conexion, "PRAGMA foreign_keys = ON");

    // The limit caps the list at 8 of 20, while a limit of 100 returns all 20.
    auto pistas = pistas_pendientes(*bd_, 8);
    ASSERT_EQ(pistas.size(), 8u);
    EXPECT_EQ(pistas_pendientes(*bd_, 100).size(), 20u);
    for (const auto& p : pistas_pendientes(*bd_, 100)) {
        EXPECT_EQ(p.interprete, "Intérprete");
        EXPECT_EQ(p.album, "Sin nada");
        EXPECT_NE(p.titulo, "suelta");
        EXPECT_NE(p.titulo, "hecha");
        // rfind with a start position of 0 only matches at the beginning, so this checks that the
        // path starts with the album prefix.
        EXPECT_EQ(p.ruta_archivo.rfind("/m/i___a-", 0), 0u);
        EXPECT_GE(p.duracion_segundos, 10.0);
    }

    auto albumes = albumes_pendientes(*bd_, 8);
    std::vector<std::string> ids;
    for (const auto& a : albumes) ids.push_back(a.id);
    // Sorting the ids makes the check independent of the order albumes_pendientes returns.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"i___a", "i___b"}));
    for (const auto& a : albumes) {
        EXPECT_EQ(a.interprete, "Intérprete");
        // ruta_caratula is filled only for the album that has a cover, and is empty when the
        // column is NULL.
        EXPECT_EQ(a.ruta_caratula.has_value(), a.id == "i___b");
    }
    EXPECT_EQ(albumes_pendientes(*bd_, 1).size(), 1u);

    auto interpretes = interpretes_pendientes(*bd_, 8);
    ASSERT_EQ(interpretes.size(), 1u);
    EXPECT_EQ(interpretes[0].id, "i");
    EXPECT_EQ(interpretes[0].nombre, "Intérprete");
}

TEST_F(Consultas, InterpreteYPrimeraPista) {
    interprete("i", "I");
    sql(bd_->conexion, "UPDATE interpretes SET pais = 'AR', biografia = 'bio', foto_local = 'f.jpg'");
    // An empty optional leaves foto_local unchanged, while an empty string overwrites pais. An
    // unknown performer id succeeds and changes nothing.
    ASSERT_TRUE(actualizar_interprete(*bd_, "i", std::nullopt, "nueva", "").ok());
    EXPECT_EQ(texto_sql(bd_->conexion, "SELECT foto_local FROM interpretes"), "f.jpg");
    EXPECT_EQ(texto_sql(bd_->conexion, "SELECT biografia FROM interpretes"), "nueva");
    EXPECT_EQ(texto_sql(bd_->conexion, "SELECT pais FROM interpretes"), "");
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT enriquecido FROM interpretes"), 0);
    EXPECT_TRUE(actualizar_interprete(*bd_, "nadie", "x", "y", "z").ok());

    album("i___a", "i", "A");
    // An album with no tracks gives an empty optional.
    EXPECT_FALSE(primera_pista_album(*bd_, "i___a"));
    pista("i___a", "i", "segunda");
    pista("i___a", "i", "primera");
    // The lower track number wins over insertion order. "segunda" gets number 2, so "primera",
    // inserted second with path "-2.flac", is returned.
    sql(bd_->conexion, "UPDATE pistas SET numero_pista = 2 WHERE titulo = 'segunda'");
    EXPECT_EQ(primera_pista_album(*bd_, "i___a"), "/m/i___a-2.flac");
    EXPECT_FALSE(primera_pista_album(*bd_, "otro"));

    // A blocking trigger turns into an error with a fixed prefix and SQLite's message.
    sql(bd_->conexion, "CREATE TRIGGER sin_cambios BEFORE UPDATE ON interpretes BEGIN SELECT RAISE(ABORT, 'no'); END");
    auto r = actualizar_interprete(*bd_, "i", "x", std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Error actualizando intérprete: no");
}

TEST_F(Consultas, LetrasDeUnaPista) {
    interprete("i", "I");
    album("i___a", "i", "A");
    const auto id = pista("i___a", "i", "t");
    auto fila = [&](const char* col) {
        return texto_sql(bd_->conexion, fmt::format("SELECT {} FROM pistas WHERE id = {}", col, id));
    };

    // After lyrics are saved, the track no longer appears in pistas_pendientes.
    ASSERT_TRUE(guardar_letra_pista(*bd_, id, "[00:01.00]hola", std::string("hola en español"), true).ok());
    EXPECT_EQ(fila("letra_original"), "[00:01.00]hola");
    EXPECT_EQ(fila("letra_espanol"), "hola en español");
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT lrc_sincronizado FROM pistas"), 1);
    EXPECT_TRUE(pistas_pendientes(*bd_, 8).empty());

    // An empty optional for the Spanish text keeps the stored one. The synced flag is always
    // written, here 0.
    ASSERT_TRUE(guardar_letra_pista(*bd_, id, "sin tiempos", std::nullopt, false).ok());
    EXPECT_EQ(fila("letra_original"), "sin tiempos");
    EXPECT_EQ(fila("letra_espanol"), "hola en español");  // sin texto español se conserva el anterior
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT lrc_sincronizado FROM pistas"), 0);

    ASSERT_TRUE(guardar_letra_pista(*bd_, id, "x", std::string(""), false).ok());
    EXPECT_EQ(fila("letra_espanol"), "");  // uno vacío lo reemplaza

    // An unknown track id is not an error and adds no row.
    EXPECT_TRUE(guardar_letra_pista(*bd_, 9999, "x", std::nullopt, false).ok());
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM pistas"), 1);

    sql(bd_->conexion, "CREATE TRIGGER sin_letras BEFORE UPDATE ON pistas BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
    // Update failures report the trigger's message after the prefix.
    auto r = guardar_letra_pista(*bd_, id, "x", std::nullopt, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Error actualizando letras: bloqueado");
}

TEST_F(Consultas, AnalisisMusical) {
    interprete("i", "I");
    album("i___a", "i", "A");
    const auto id = pista("i___a", "i", "t");
    // A track with no stored analysis gives an empty optional.
    EXPECT_FALSE(leer_analisis_musical(*bd_, id));

    const auto antes = comun::segundos_desde_epoca();
    ASSERT_TRUE(guardar_analisis_musical(*bd_, id, 120.5, std::string("La menor"), "3/4", true,
                                         std::string("[{\"t\":0.0,\"c\":\"Am\",\"pc\":9}]"),
                                         std::string("[{\"t\":0.0,\"s\":\"Intro\"}]"))
                    .ok());
    auto a = leer_analisis_musical(*bd_, id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pista_id, id);
    EXPECT_DOUBLE_EQ(a->bpm, 120.5);
    EXPECT_EQ(a->tonalidad, "La menor");
    EXPECT_EQ(a->compas, "3/4");
    EXPECT_TRUE(a->es_instrumental);
    EXPECT_EQ(a->acordes_json, "[{\"t\":0.0,\"c\":\"Am\",\"pc\":9}]");
    EXPECT_EQ(a->secciones_json, "[{\"t\":0.0,\"s\":\"Intro\"}]");
    // The save stamps the current time, bounded here by readings taken before and after.
    EXPECT_GE(a->actualizado_timestamp, antes);
    EXPECT_LE(a->actualizado_timestamp, comun::segundos_desde_epoca());

    // El segundo reemplaza entero al primero, ausencias incluidas.
    sql(bd_->conexion, "UPDATE analisis_musical SET actualizado_timestamp = 5");
    // A second save replaces the whole row, turning absent optionals into empty values. The
    // sections text is stored as given even though it is not JSON.
    ASSERT_TRUE(guardar_analisis_musical(*bd_, id, 90.0, std::nullopt, "4/4", false, std::nullopt, "no es json").ok());
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM analisis_musical"), 1);
    a = leer_analisis_musical(*bd_, id);
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->bpm, 90.0);
    EXPECT_FALSE(a->tonalidad);
    EXPECT_FALSE(a->es_instrumental);
    EXPECT_FALSE(a->acordes_json);
    EXPECT_EQ(a->secciones_json, "no es json");
    EXPECT_GE(a->actualizado_timestamp, antes);
    // The stored row also holds integrated_lufs, which is not a parameter of the save; cast to an
    // integer it reads -15.
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT CAST(integrated_lufs AS INTEGER) FROM analisis_musical"), -15);

    // Un compás NULL hace ilegible la fila.
    sql(bd_->conexion, "UPDATE analisis_musical SET compas = NULL");
    EXPECT_FALSE(leer_analisis_musical(*bd_, id));

    // Una pista que no existe viola la clave ajena.
    auto r = guardar_analisis_musical(*bd_, 777, 1.0, std::nullopt, "4/4", false, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Error guardando análisis musical de pista 777: FOREIGN KEY constraint failed");
}

TEST_F(Consultas, BusquedasDelCancionero) {
    interprete("i", "I");
    album("i___a", "i", "A");
    const auto id = pista("i___a", "i", "ÁRBOL de Prueba");
    sql(bd_->conexion, "INSERT INTO tablaturas_canciones (id, titulo, artista, contenido_cifrado, "
                       "ruta_archivo_origen, mtime_archivo) VALUES (5, 'Luna', 'Sol', 'x', '/c/luna.md', 1700000000), "
                       "(6, 'Otra', 'Banda', 'y', NULL, NULL)");

    struct Caso {
        const char* ruta;
        const char* titulo;
        const char* artista;
        std::optional<std::int64_t> id;
        std::optional<std::int64_t> mtime;
    };
    // An exact source path match wins regardless of title and artist. Otherwise title and artist
    // must both match ignoring case. A NULL mtime gives an empty optional. A matching title with a
    // different artist, or a quote-laden path, finds nothing.
    const std::vector<Caso> casos = {
        {"/c/luna.md", "Distinto", "Nadie", 5, 1700000000},
        {"/otra/ruta.md", "LUNA", "sol", 5, 1700000000},
        {"/otra/ruta.md", "otra", "BANDA", 6, std::nullopt},
        {"/otra/ruta.md", "Luna", "Otro", std::nullopt, std::nullopt},
        {"x' OR 1=1 --", "a", "b", std::nullopt, std::nullopt},
    };
    for (const auto& c : casos) {
        auto r = consultar_id_mtime_cancion(*bd_, c.ruta, c.titulo, c.artista);
        EXPECT_EQ(r.has_value(), c.id.has_value()) << c.ruta << " " << c.titulo;
        if (r && c.id) {
            EXPECT_EQ(r->id, *c.id);
            EXPECT_EQ(r->mtime_archivo, c.mtime);
        }
    }

    // The argument is a LIKE pattern supplied with its own wildcards, and ASCII case is folded, so
    // "de prueba" matches "de Prueba".
    EXPECT_EQ(consultar_id_pista_por_titulo(*bd_, "%de prueba%"), id);
    EXPECT_EQ(consultar_id_pista_por_titulo(*bd_, "%árbol%"), std::nullopt);  // LOWER y LIKE sólo pliegan ASCII
    // "Á" matches byte for byte and "RBOL" folds as ASCII, so the pattern finds the title "ÁRBOL
    // de Prueba".
    EXPECT_EQ(consultar_id_pista_por_titulo(*bd_, "%Árbol%"), id);
    EXPECT_EQ(consultar_id_pista_por_titulo(*bd_, "%nada%"), std::nullopt);
    // Con una barra invertida delante, "%" y "_" son letras: "de\\_prueba" no encaja con "de prueba".
    EXPECT_EQ(consultar_id_pista_por_titulo(*bd_, "%de_prueba%"), id);
    EXPECT_EQ(consultar_id_pista_por_titulo(*bd_, "%de\\_prueba%"), std::nullopt);
    // The backslash makes "%" literal, and the title contains no "100%", so nothing matches.
    EXPECT_EQ(consultar_id_pista_por_titulo(*bd_, "%100\\%%"), std::nullopt);
}

}  // namespace
}  // namespace ridazer
