#include "biblioteca/base_datos_biblioteca.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "apoyo/carpeta_temporal.h"
#include "biblioteca/util_prueba_bd.h"

namespace ridazer {
namespace {

using biblioteca::abrir_base_datos;
using biblioteca::BaseDatosBiblioteca;
using pruebas::CarpetaTemporal;
using pruebas::DirectorioTrabajo;
using pruebas::entero_sql;
using pruebas::texto_sql;
namespace fs = std::filesystem;

// Collects column 0 of every row as text. The loop ends at the first step that fails or reports no
// further row, so an error partway through yields a shorter list rather than a separate failure.
std::vector<std::string> nombres(lib::sqlite::Conexion& c, const std::string& consulta) {
    std::vector<std::string> v;
    auto s = c.preparar(consulta);
    EXPECT_TRUE(s.ok()) << s.error();
    while (true) {
        auto p = s->paso();
        if (!p.ok() || !*p) break;
        v.push_back(s->texto(0));
    }
    return v;
}

// Ordering by cid gives declaration order, so columns added later by ALTER TABLE appear last. The
// table name is pasted into the SQL, so it must be a plain literal name.
std::vector<std::string> columnas(lib::sqlite::Conexion& c, const std::string& tabla) {
    return nombres(c, "SELECT name FROM pragma_table_info('" + tabla + "') ORDER BY cid");
}

// One line per schema object, "type name sql", sorted by type and then name, so two schemas can be
// compared as plain strings. COALESCE covers objects such as autoindexes, whose sql is NULL.
std::string esquema_completo(lib::sqlite::Conexion& c) {
    std::string todo;
    for (const auto& s : nombres(c, "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master "
                                    "ORDER BY type, name")) {
        todo += s + "\n";
    }
    return todo;
}

// Uses EXPECT rather than ASSERT, so the error text is reported and the test keeps running.
BaseDatosBiblioteca abrir_ok(const fs::path& ruta) {
    auto bd = abrir_base_datos(ruta);
    EXPECT_TRUE(bd.ok()) << bd.error();
    return std::move(bd).valor();
}

TEST(BaseDatosBiblioteca, UnaBaseNuevaTieneTablasIndicesYPragmas) {
    CarpetaTemporal dir;
    auto bd = abrir_ok(dir / "biblioteca_ridazer.db");
    EXPECT_EQ(bd.ruta, dir / "biblioteca_ridazer.db");

    const std::vector<std::string> tablas_esperadas = {
        "agenda_cortex_ia",       "albumes",
        "analisis_musical",       "boveda_cuarentena_epigenetica",
        "carpetas_indexadas",     "configuracion_sistema",
        "interpretes",            "pistas",
        "programador_circadiano_radio", "radios_argentinas_zidariv",
        "scheduled_track_overrides",    "tablaturas_canciones",
        "venue_schedules",
    };
    // Internal tables such as sqlite_sequence, which SQLite creates for AUTOINCREMENT, are
    // excluded, so the list holds only the application's tables.
    EXPECT_EQ(nombres(bd.conexion, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                   "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              tablas_esperadas);

    const std::vector<std::string> indices_esperados = {
        "idx_albumes_anio",         "idx_albumes_favorito",   "idx_albumes_genero",
        "idx_albumes_interprete",   "idx_analisis_pista",     "idx_cuarentena_especie_estado",
        "idx_interpretes_nombre",   "idx_pistas_album",       "idx_pistas_favorito",
        "idx_pistas_ruta",          "idx_tablaturas_busqueda",
    };
    // Autoindexes that SQLite builds for PRIMARY KEY and UNIQUE constraints are excluded; only
    // explicitly created indexes are listed.
    EXPECT_EQ(nombres(bd.conexion, "SELECT name FROM sqlite_master WHERE type = 'index' "
                                   "AND name NOT LIKE 'sqlite_autoindex_%' ORDER BY name"),
              indices_esperados);

    // Columnas en su orden: las creadas y detrás las que añaden las migraciones.
    const std::map<std::string, std::vector<std::string>> columnas_esperadas = {
        {"carpetas_indexadas", {"ruta_carpeta", "mtime_modificacion", "cantidad_archivos", "ultimo_escaneo_timestamp"}},
        {"interpretes",
         {"id", "nombre", "pais", "idioma", "genero_principal", "biografia", "foto_local", "foto_url", "actualizado_en",
          "enriquecido"}},
        {"albumes",
         {"id", "interprete_id", "titulo", "anio", "genero", "discografica", "total_pistas", "ruta_caratula",
          "caratula_url", "historia_disco", "mb_album_id", "enriquecido", "favorito"}},
        {"pistas",
         {"id", "album_id", "interprete_id", "titulo", "numero_pista", "numero_disco", "duracion_segundos",
          "ruta_archivo", "formato", "sample_rate", "bit_depth", "mtime_archivo", "ruta_lrc_local", "letra_original",
          "letra_espanol", "lrc_sincronizado", "enriquecido", "offset_segundos", "favorito"}},
        {"analisis_musical",
         {"pista_id", "bpm", "tonalidad", "compas", "es_instrumental", "acordes_json", "secciones_json",
          "integrated_lufs", "actualizado_timestamp"}},
        {"tablaturas_canciones",
         {"id", "pista_id", "titulo", "artista", "tonalidad_original", "afinacion_instrumento", "formato",
          "contenido_cifrado", "fuente", "ruta_archivo_origen", "mtime_archivo"}},
        {"scheduled_track_overrides",
         {"playlist_id", "track_id", "position", "custom_crossfade_sec", "custom_gain_db"}},
        {"configuracion_sistema", {"clave", "valor"}},
    };
    for (const auto& [tabla, cols] : columnas_esperadas) {
        EXPECT_EQ(columnas(bd.conexion, tabla), cols) << tabla;
    }
    EXPECT_EQ(texto_sql(bd.conexion, "SELECT dflt_value FROM pragma_table_info('analisis_musical') "
                                     "WHERE name = 'integrated_lufs'"),
              "-15.0");
    EXPECT_EQ(texto_sql(bd.conexion, "SELECT dflt_value FROM pragma_table_info('pistas') "
                                     "WHERE name = 'offset_segundos'"),
              "0.0");

    EXPECT_EQ(texto_sql(bd.conexion, "PRAGMA journal_mode"), "wal");
    // synchronous 1 is NORMAL. A negative cache_size is measured in KiB, so -64000 is about 64 MB.
    // temp_store 2 is MEMORY, and busy_timeout is in milliseconds, so 5000 is 5 seconds.
    EXPECT_EQ(entero_sql(bd.conexion, "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(entero_sql(bd.conexion, "PRAGMA cache_size"), -64000);
    EXPECT_EQ(entero_sql(bd.conexion, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(entero_sql(bd.conexion, "PRAGMA temp_store"), 2);  // MEMORY
    EXPECT_EQ(entero_sql(bd.conexion, "PRAGMA busy_timeout"), 5000);

    // El formato del cancionero sólo admite sus tres valores (o NULL).
    EXPECT_FALSE(bd.conexion.ejecutar("INSERT INTO tablaturas_canciones (titulo, artista, formato, contenido_cifrado) "
                                      "VALUES ('t', 'a', 'pdf', 'x')").ok());
    // NULL is accepted alongside the three allowed values, while 'pdf' above is rejected.
    EXPECT_TRUE(bd.conexion.ejecutar("INSERT INTO tablaturas_canciones (titulo, artista, formato, contenido_cifrado) "
                                     "VALUES ('t', 'a', NULL, 'x')").ok());
    // The -wal file sitting next to the database while the connection is open confirms that WAL
    // mode is really in use.
    EXPECT_TRUE(fs::exists(dir / "biblioteca_ridazer.db-wal"));
}

// A row is written in the first session and then read back after each reopen, so reopening must
// keep the data as well as the schema.
TEST(BaseDatosBiblioteca, ReabrirNoCambiaElEsquema) {
    CarpetaTemporal dir;
    std::string antes;
    {
        auto bd = abrir_ok(dir / "b.db");
        antes = esquema_completo(bd.conexion);
        pruebas::sql(bd.conexion, "INSERT INTO configuracion_sistema VALUES ('k', 'v')");
    }
    // Opening twice means the second pass runs over a file that was already opened once by
    // abrir_base_datos.
    for (int i = 0; i < 2; ++i) {
        auto bd = abrir_ok(dir / "b.db");
        EXPECT_EQ(esquema_completo(bd.conexion), antes);
        EXPECT_EQ(texto_sql(bd.conexion, "SELECT valor FROM configuracion_sistema WHERE clave = 'k'"), "v");
        EXPECT_EQ(texto_sql(bd.conexion, "PRAGMA journal_mode"), "wal");
    }
}

// The old layout is created with a bare Conexion, so none of abrir_base_datos's setup runs until
// the open below. It lacks the favorito, enriquecido, offset_segundos and integrated_lufs columns,
// the mtime_archivo column of tablaturas_canciones, and several tables.
TEST(BaseDatosBiblioteca, UnArchivoAntiguoSeMigra) {
    CarpetaTemporal dir;
    const fs::path ruta = dir / "vieja.db";
    {
        auto c = lib::sqlite::Conexion::abrir(ruta);
        ASSERT_TRUE(c.ok());
        pruebas::sql(*c, R"SQL(
CREATE TABLE interpretes (id TEXT PRIMARY KEY, nombre TEXT NOT NULL UNIQUE, pais TEXT, idioma TEXT,
    genero_principal TEXT, biografia TEXT, foto_local TEXT, foto_url TEXT, actualizado_en INTEGER NOT NULL);
CREATE TABLE albumes (id TEXT PRIMARY KEY, interprete_id TEXT NOT NULL, titulo TEXT NOT NULL, anio INTEGER,
    genero TEXT, discografica TEXT, total_pistas INTEGER DEFAULT 0, ruta_caratula TEXT, caratula_url TEXT,
    historia_disco TEXT, mb_album_id TEXT);
CREATE TABLE pistas (id INTEGER PRIMARY KEY AUTOINCREMENT, album_id TEXT NOT NULL, interprete_id TEXT NOT NULL,
    titulo TEXT NOT NULL, numero_pista INTEGER DEFAULT 1, numero_disco INTEGER DEFAULT 1,
    duracion_segundos REAL NOT NULL, ruta_archivo TEXT UNIQUE NOT NULL, formato TEXT NOT NULL,
    sample_rate INTEGER NOT NULL, bit_depth INTEGER NOT NULL, mtime_archivo INTEGER NOT NULL, ruta_lrc_local TEXT,
    letra_original TEXT, letra_espanol TEXT, lrc_sincronizado BOOLEAN DEFAULT 0);
CREATE TABLE analisis_musical (pista_id INTEGER PRIMARY KEY, bpm REAL NOT NULL, tonalidad TEXT,
    compas TEXT DEFAULT '4/4', es_instrumental BOOLEAN DEFAULT 0, acordes_json TEXT, secciones_json TEXT,
    actualizado_timestamp INTEGER NOT NULL);
CREATE TABLE tablaturas_canciones (id INTEGER PRIMARY KEY AUTOINCREMENT, pista_id INTEGER, titulo TEXT NOT NULL,
    artista TEXT NOT NULL, tonalidad_original TEXT, afinacion_instrumento TEXT DEFAULT 'E A D G B E',
    formato TEXT, contenido_cifrado TEXT NOT NULL, fuente TEXT DEFAULT 'local_chordpro');
INSERT INTO interpretes VALUES ('i', 'I', NULL, NULL, NULL, NULL, NULL, NULL, 1);
INSERT INTO albumes (id, interprete_id, titulo) VALUES ('i___a', 'i', 'A');
INSERT INTO pistas (album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, sample_rate,
    bit_depth, mtime_archivo, letra_original) VALUES ('i___a', 'i', 'T', 1.0, '/x.flac', 'FLAC', 44100, 16, 0,
    'hola (X-SAMPA Vocal Sync) mundo');
INSERT INTO analisis_musical (pista_id, bpm, actualizado_timestamp) VALUES (1, 120.0, 5);
)SQL");
    }
    auto bd = abrir_ok(ruta);
    EXPECT_EQ(columnas(bd.conexion, "pistas").back(), "favorito");
    EXPECT_EQ(columnas(bd.conexion, "albumes").back(), "favorito");
    EXPECT_EQ(columnas(bd.conexion, "interpretes").back(), "enriquecido");
    // In a new file integrated_lufs sits before actualizado_timestamp, but on a migrated file it
    // comes last, so column order differs between the two paths.
    EXPECT_EQ(columnas(bd.conexion, "analisis_musical").back(), "integrated_lufs");  // añadida al final
    EXPECT_EQ(columnas(bd.conexion, "tablaturas_canciones").back(), "mtime_archivo");
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT favorito FROM pistas"), 0);
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT favorito FROM albumes"), 0);
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT enriquecido FROM pistas"), 0);
    // The stored default is the real -15.0; the CAST lets entero_sql compare it as -15.
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT CAST(integrated_lufs AS INTEGER) FROM analisis_musical"), -15);
    // The existing row gets offset_segundos as a real value, not an integer or NULL.
    EXPECT_EQ(texto_sql(bd.conexion, "SELECT typeof(offset_segundos) FROM pistas"), "real");
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                      "('idx_pistas_favorito', 'idx_albumes_favorito')"),
              2);
    // Only the marker is removed, and the spaces on both sides stay: "hola " + " mundo" gives
    // "hola  mundo".
    EXPECT_EQ(texto_sql(bd.conexion, "SELECT letra_original FROM pistas"), "hola  mundo");
    // Las tablas que faltaban se crearon.
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM configuracion_sistema"), 0);
}

// The rows are written with markers in one session and checked after reopening, so the cleanup
// happens as part of opening the file.
TEST(BaseDatosBiblioteca, LaLimpiezaQuitaLasMarcasDeLetras) {
    CarpetaTemporal dir;
    const fs::path ruta = dir / "b.db";
    {
        auto bd = abrir_ok(ruta);
        pruebas::sql(bd.conexion, R"SQL(
INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'I', 0);
INSERT INTO albumes (id, interprete_id, titulo) VALUES ('i___a', 'i', 'A');
INSERT INTO pistas (id, album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, sample_rate,
    bit_depth, mtime_archivo, letra_original, letra_espanol) VALUES
 (1, 'i___a', 'i', 'a', 1, '/1', 'FLAC', 1, 1, 0, 'uno (X-SAMPA Vocal Sync)', 'dos (Sincronia Vocal X-SAMPA) tres'),
 (2, 'i___a', 'i', 'b', 1, '/2', 'FLAC', 1, 1, 0, NULL, '(Sincronia Vocal X-SAMPA)(X-SAMPA Vocal Sync)x'),
 (3, 'i___a', 'i', 'c', 1, '/3', 'FLAC', 1, 1, 0, 'otra (x-sampa vocal sync) sampa', NULL),
 (4, 'i___a', 'i', 'd', 1, '/4', 'FLAC', 1, 1, 0, NULL, NULL);
)SQL");
    }
    auto bd = abrir_ok(ruta);
    struct Caso {
        int id;
        std::optional<std::string> original, espanol;
    };
    // Case 1 removes the English and Spanish markers from each column. Case 2 removes two adjacent
    // markers and leaves "x". Case 3 keeps lowercase text. Case 4 keeps NULLs as NULL.
    const std::vector<Caso> casos = {
        {1, "uno ", "dos  tres"},
        {2, std::nullopt, "x"},
        {3, "otra (x-sampa vocal sync) sampa", std::nullopt},  // la sustitución distingue mayúsculas
        {4, std::nullopt, std::nullopt},
    };
    for (const auto& caso : casos) {
        const std::string donde = " FROM pistas WHERE id = " + std::to_string(caso.id);
        EXPECT_EQ(texto_sql(bd.conexion, "SELECT letra_original" + donde), caso.original) << caso.id;
        EXPECT_EQ(texto_sql(bd.conexion, "SELECT letra_espanol" + donde), caso.espanol) << caso.id;
    }
}

TEST(BaseDatosBiblioteca, TextosDeError) {
    CarpetaTemporal dir;

    // Un archivo con ese nombre que no es una base de datos.
    const fs::path basura = dir / "biblioteca_ridazer.db";
    pruebas::escribir_archivo(basura, std::string(4096, 'x'));
    auto r1 = abrir_base_datos(basura);
    ASSERT_FALSE(r1.ok());
    EXPECT_EQ(r1.error(), "Error configurando pragmas SQLite: file is not a database");

    // La carpeta padre es un archivo: no se puede crear ni abrir.
    const fs::path bajo_archivo = dir / "biblioteca_ridazer.db" / "x.db";
    // The path runs under the file written above, so SQLite cannot create it. The message quotes
    // the full path followed by SQLite's own text.
    auto r2 = abrir_base_datos(bajo_archivo);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error(), "Error abriendo SQLite en \"" + bajo_archivo.string() + "\": unable to open database file");

    // The length-8 constructor keeps the embedded NUL. The error shows it escaped as \0 and never
    // passes the path to SQLite.
    auto r3 = abrir_base_datos(std::string("/tmp/a\0b", 8));
    ASSERT_FALSE(r3.ok());
    EXPECT_EQ(r3.error(), "Error abriendo SQLite en \"/tmp/a\\0b\": la ruta contiene un carácter NUL");

    // Un esquema viejo incompatible: el índice pide una columna que no existe.
    const fs::path incompatible = dir / "incompatible.db";
    {
        auto c = lib::sqlite::Conexion::abrir(incompatible);
        ASSERT_TRUE(c.ok());
        pruebas::sql(*c, "CREATE TABLE albumes (id TEXT PRIMARY KEY, interprete_id TEXT)");
    }
    // The old albumes table lacks anio, so building the index on it fails. The message names the
    // table-creation step and the missing column.
    auto r4 = abrir_base_datos(incompatible);
    ASSERT_FALSE(r4.ok());
    EXPECT_EQ(r4.error(), "Error creando tablas SQLite: no such column: anio");

    // Backslashes and double quotes are escaped and the whole path is wrapped in quotes:
    // C:\Música\a"b becomes "C:\\Música\\a\"b".
    EXPECT_EQ(biblioteca::ruta_entre_comillas("C:\\Música\\a\"b"), "\"C:\\\\Música\\\\a\\\"b\"");
}

TEST(BaseDatosBiblioteca, CreaLasCarpetasQueFaltan) {
    CarpetaTemporal dir;
    const fs::path ruta = dir / "a" / "b" / "c" / "biblioteca_ridazer.db";
    // Three missing levels of folders must all be created before the file itself can be.
    auto bd = abrir_ok(ruta);
    EXPECT_TRUE(fs::is_regular_file(ruta));
}

// Tracks 1 and 2 belong to interpreter i and track 3 to j. Tablature 10 points at track 1 and
// tablature 11 at track 3.
TEST(BaseDatosBiblioteca, LosBorradosSeEncadenan) {
    CarpetaTemporal dir;
    auto bd = abrir_ok(dir / "b.db");
    pruebas::sql(bd.conexion, R"SQL(
INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'I', 0), ('j', 'J', 0);
INSERT INTO albumes (id, interprete_id, titulo) VALUES ('i___a', 'i', 'A'), ('i___b', 'i', 'B'), ('j___c', 'j', 'C');
INSERT INTO pistas (id, album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, sample_rate,
    bit_depth, mtime_archivo) VALUES
  (1, 'i___a', 'i', 't1', 1, '/1', 'FLAC', 1, 1, 0),
  (2, 'i___b', 'i', 't2', 1, '/2', 'FLAC', 1, 1, 0),
  (3, 'j___c', 'j', 't3', 1, '/3', 'FLAC', 1, 1, 0);
INSERT INTO analisis_musical (pista_id, bpm, actualizado_timestamp) VALUES (1, 100, 0), (2, 100, 0), (3, 100, 0);
INSERT INTO tablaturas_canciones (id, pista_id, titulo, artista, contenido_cifrado) VALUES
  (10, 1, 't1', 'I', 'x'), (11, 3, 't3', 'J', 'y');
)SQL");

    // Borrar un álbum borra sus pistas y sus análisis.
    pruebas::sql(bd.conexion, "DELETE FROM albumes WHERE id = 'i___b'");
    // Deleting album i___b also removed its track 2, and the track's analysis row went with it.
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM pistas WHERE id = 2"), 0);
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM analisis_musical WHERE pista_id = 2"), 0);

    // Borrar un intérprete borra álbumes, pistas y análisis; el cancionero queda sin vínculo.
    pruebas::sql(bd.conexion, "DELETE FROM interpretes WHERE id = 'i'");
    // After interpreter i goes, only j's album j___c, track 3 and its analysis remain.
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM albumes"), 1);
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM pistas"), 1);
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM analisis_musical"), 1);
    // Both tablatures survive; only the link of the one whose track was deleted changes.
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT COUNT(*) FROM tablaturas_canciones"), 2);
    // Tablature 10 pointed at the deleted track 1 and is left with a NULL pista_id.
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT pista_id FROM tablaturas_canciones WHERE id = 10"), std::nullopt);
    EXPECT_EQ(entero_sql(bd.conexion, "SELECT pista_id FROM tablaturas_canciones WHERE id = 11"), 3);

    // Una pista que apunta a un álbum inexistente se rechaza.
    EXPECT_FALSE(bd.conexion.ejecutar("INSERT INTO pistas (album_id, interprete_id, titulo, duracion_segundos, "
                                      "ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo) "
                                      "VALUES ('nada', 'j', 't', 1, '/9', 'FLAC', 1, 1, 0)").ok());
}

// Checks where the database file is looked for: next to the executable, in the working directory,
// or in ".".
TEST(BaseDatosBiblioteca, UbicacionDelArchivo) {
    CarpetaTemporal dir;
    const fs::path bin = dir / "bin";
    const fs::path trabajo = dir / "trabajo";
    fs::create_directories(bin);
    fs::create_directories(trabajo);
    const fs::path ejecutable = bin / "ridazer";
    // Switches the working directory to trabajo, so "." and relative paths in the checks below
    // refer to that folder.
    DirectorioTrabajo cambio(trabajo);

    // Sin ninguno: uno nuevo junto al ejecutable.
    EXPECT_EQ(biblioteca::resolver_ruta_base_datos(ejecutable), bin / "biblioteca_ridazer.db");
    // Sin ejecutable conocido: la carpeta ".".
    EXPECT_EQ(biblioteca::resolver_ruta_base_datos(std::nullopt), fs::path(".") / "biblioteca_ridazer.db");
    // A bare executable name with no parent folder falls back to ".", the same as an unknown
    // executable.
    EXPECT_EQ(biblioteca::resolver_ruta_base_datos(fs::path("ridazer")), fs::path(".") / "biblioteca_ridazer.db");

    // Sólo en el directorio de trabajo: ése.
    pruebas::escribir_archivo(trabajo / "biblioteca_ridazer.db", "");
    // When the file exists only in the working directory, the result is the relative name, not an
    // absolute path.
    EXPECT_EQ(biblioteca::resolver_ruta_base_datos(ejecutable), fs::path("biblioteca_ridazer.db"));

    // En los dos: el de junto al ejecutable.
    pruebas::escribir_archivo(bin / "biblioteca_ridazer.db", "");
    // When both files exist, the one next to the executable wins over the working directory's.
    EXPECT_EQ(biblioteca::resolver_ruta_base_datos(ejecutable), bin / "biblioteca_ridazer.db");

    // El ejecutable de verdad vive en el árbol de compilación.
    EXPECT_EQ(biblioteca::resolver_ruta_base_datos().filename(), "biblioteca_ridazer.db");
}

}  // namespace
}  // namespace ridazer
