/*
 * Exercises the SQLite wrapper against a real database file in a temporary folder. Conexion opens
 * the file and hands out Sentencia objects, either freshly prepared or borrowed from a cache
 * through preparar_guardada. A Sentencia binds parameters, steps through rows with paso and reads
 * typed columns. LectorFila wraps a stepped statement and records in valida() whether every read
 * kept the strict type rules. Transaccion begins on a connection and undoes its changes if it
 * leaves scope before confirmar, and error results carry SQLite's own English text.
 */
#include "lib/sqlite/sqlite.h"

#include <gtest/gtest.h>

#include <functional>

#include "biblioteca/util_prueba_bd.h"

namespace ridazer {
namespace {

using lib::sqlite::Conexion;
using lib::sqlite::LectorFila;
using lib::sqlite::Sentencia;
using lib::sqlite::TipoColumna;
using lib::sqlite::Transaccion;
using pruebas::CarpetaTemporal;

// Opens prueba.db inside dir; a failure is recorded as a test failure with SQLite's message.
Conexion abrir_en(const CarpetaTemporal& dir) {
    auto c = Conexion::abrir(dir / "prueba.db");
    EXPECT_TRUE(c.ok()) << c.error();
    return std::move(c).valor();
}

TEST(SqliteConexion, VinculaYLeeCadaTipoYSobreviveAMovimientos) {
    CarpetaTemporal dir;
    Conexion c = abrir_en(dir);
    pruebas::sql(c, "CREATE TABLE t (i INTEGER, r REAL, x TEXT, b BLOB, n TEXT)");

    auto ins = c.preparar("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)");
    ASSERT_TRUE(ins.ok()) << ins.error();
    EXPECT_EQ(ins->cantidad_parametros(), 5);
    const std::uint8_t bytes[] = {0, 1, 2, 255};
    // -9007199254740993 is −(2^53 + 1), which a double cannot hold exactly, so reading it back
    // unchanged proves the value travels as a 64-bit integer.
    ASSERT_TRUE(ins->vincular(1, std::int64_t{-9007199254740993}).ok());
    ASSERT_TRUE(ins->vincular(2, 2.5).ok());
    ASSERT_TRUE(ins->vincular(3, std::string_view("año\0x", 6)).ok());  // el NUL interior viaja entero
    ASSERT_TRUE(ins->vincular_blob(4, bytes).ok());
    // An empty optional binds SQL NULL, which column n later reports as Nulo.
    ASSERT_TRUE(ins->vincular(5, std::optional<std::string>{}).ok());
    ASSERT_TRUE(ins->ejecutar().ok());
    EXPECT_EQ(c.filas_cambiadas(), 1);
    // The first row of a fresh table gets rowid 1.
    EXPECT_EQ(c.ultimo_id_insertado(), 1);

    // La sentencia y la conexión se mueven sin cerrarse.
    Sentencia movida = std::move(ins).valor();
    Conexion otra = std::move(c);
    // The moved-from connection reports itself closed while the target keeps the open handle.
    EXPECT_FALSE(c.abierta());
    ASSERT_TRUE(otra.abierta());

    auto sel = otra.preparar("SELECT i, r, x, b, n FROM t");
    ASSERT_TRUE(sel.ok());
    auto p = sel->paso();
    // paso yields a result holding a bool: ok with true means a row is ready.
    ASSERT_TRUE(p.ok() && *p);
    EXPECT_EQ(sel->columnas(), 5);
    EXPECT_EQ(sel->tipo(0), TipoColumna::Entero);
    EXPECT_EQ(sel->tipo(1), TipoColumna::Real);
    EXPECT_EQ(sel->tipo(2), TipoColumna::Texto);
    EXPECT_EQ(sel->tipo(3), TipoColumna::Blob);
    EXPECT_EQ(sel->tipo(4), TipoColumna::Nulo);
    EXPECT_EQ(sel->entero(0), -9007199254740993);
    EXPECT_DOUBLE_EQ(sel->real(1), 2.5);
    EXPECT_EQ(sel->texto(2), std::string("año\0x", 6));
    EXPECT_EQ(sel->blob(3), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    auto fin = sel->paso();
    ASSERT_TRUE(fin.ok());
    // ok with false means the statement has no more rows.
    EXPECT_FALSE(*fin);

    // Reutilizar la de inserción: reiniciar y volver a vincular.
    movida.reiniciar();
    // After reiniciar alone the earlier values stay bound, as the duplicate-key test shows;
    // limpiar_vinculos clears them, so this insert stores five NULLs and the count becomes 2.
    movida.limpiar_vinculos();
    ASSERT_TRUE(movida.ejecutar().ok());  // todo NULL
    EXPECT_EQ(pruebas::entero_sql(otra, "SELECT COUNT(*) FROM t"), 2);
}

TEST(SqliteConexion, ErroresTraenElMensajeDeSqlite) {
    CarpetaTemporal dir;
    Conexion c = abrir_en(dir);

    auto mala = c.preparar("SELEC 1");
    ASSERT_FALSE(mala.ok());
    // SQLite's messages are passed through, so its English text syntax error can be searched for.
    EXPECT_NE(mala.error().find("syntax error"), std::string::npos) << mala.error();

    auto sin_tabla = c.ejecutar("INSERT INTO nada VALUES (1)");
    ASSERT_FALSE(sin_tabla.ok());
    EXPECT_NE(sin_tabla.error().find("no such table: nada"), std::string::npos) << sin_tabla.error();

    // Text holding no statement, only spaces, is reported as a failure.
    auto vacia = c.preparar("   ");
    EXPECT_FALSE(vacia.ok());

    pruebas::sql(c, "CREATE TABLE u (k TEXT PRIMARY KEY)");
    auto s = c.preparar("INSERT INTO u VALUES (?1)");
    ASSERT_TRUE(s.ok());
    // The statement has one parameter, so index 2 is rejected.
    EXPECT_FALSE(s->vincular(2, "fuera de rango").ok());
    ASSERT_TRUE(s->vincular(1, "a").ok());
    ASSERT_TRUE(s->ejecutar().ok());
    // reiniciar keeps the binding of a, so the second execute repeats the same key and hits the
    // primary key constraint.
    s->reiniciar();
    auto dup = s->ejecutar();
    ASSERT_FALSE(dup.ok());
    EXPECT_NE(dup.error().find("UNIQUE constraint failed"), std::string::npos) << dup.error();

    // The six-byte path holds an embedded NUL; it is refused with the wrapper's own Spanish
    // message.
    auto nul = Conexion::abrir(std::string("a\0b.db", 6));
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error(), "la ruta contiene un carácter NUL");

    // Parent folders are not created: a path under missing folders fails with SQLite's open error.
    auto sin_carpeta = Conexion::abrir(dir / "no" / "existe" / "x.db");
    ASSERT_FALSE(sin_carpeta.ok());
    EXPECT_NE(sin_carpeta.error().find("unable to open database file"), std::string::npos) << sin_carpeta.error();
}

// Una sentencia guardada vuelve reiniciada y sin vínculos; dos a la vez del
// mismo texto son dos sentencias; siguen valiendo tras mover la conexión, tras
// un cambio de esquema y al cerrarla con una prestada.
TEST(SqliteConexion, SentenciasGuardadasVuelvenLimpias) {
    CarpetaTemporal dir;
    Conexion c = abrir_en(dir);
    pruebas::sql(c, "CREATE TABLE t (i INTEGER, x TEXT); INSERT INTO t VALUES (1, 'uno'), (2, 'dos')");
    // ?1 picks the row with that i; when ?1 is NULL, which is also the value of an unbound
    // parameter, the OR branch picks i = 2. For example leer(c, 1) gives uno and leer(c, nullopt)
    // gives dos.
    constexpr std::string_view SQL = "SELECT x FROM t WHERE i = ?1 OR (?1 IS NULL AND i = 2)";
    // Borrows a cached statement, binds i only when given, steps once and returns column 0, or
    // <nada> when no row comes back or the step fails.
    auto leer = [&](Conexion& con, std::optional<std::int64_t> i) -> std::string {
        auto s = con.preparar_guardada(SQL);
        EXPECT_TRUE(s.ok()) << s.error();
        if (i) {
            EXPECT_TRUE(s->vincular(1, *i).ok());
        }
        auto p = s->paso();
        return p.ok() && *p ? s->texto(0) : std::string("<nada>");
    };
    EXPECT_EQ(leer(c, 1), "uno");
    EXPECT_EQ(leer(c, std::nullopt), "dos");  // el 1 de antes no quedó vinculado
    {
        // A medias de un paso, otra toma del mismo texto no la ve.
        auto a = c.preparar_guardada(SQL);
        // a is held with its first row read while leer borrows the same SQL text.
        ASSERT_TRUE(a.ok() && a->vincular(1, std::int64_t{1}).ok());
        auto pa = a->paso();
        ASSERT_TRUE(pa.ok() && *pa);
        EXPECT_EQ(leer(c, 2), "dos");
        // a still reads uno after the other lookup, so the second borrow got a separate statement.
        EXPECT_EQ(a->texto(0), "uno");
    }
    // Un texto con dos sentencias no se guarda: se prepara la primera cada vez.
    for (int i = 0; i < 3; ++i) {
        auto s = c.preparar_guardada("SELECT 7; SELECT 8");
        ASSERT_TRUE(s.ok());
        auto p = s->paso();
        ASSERT_TRUE(p.ok() && *p);
        // Every pass returns 7, from the first statement; SELECT 8 never runs.
        EXPECT_EQ(s->entero(0), 7);
    }
    Conexion otra = std::move(c);
    EXPECT_EQ(leer(otra, 2), "dos");
    // A schema change and an update between lookups: the cached statement must still run and see
    // the new value two.
    pruebas::sql(otra, "ALTER TABLE t ADD COLUMN y TEXT; UPDATE t SET x = 'two' WHERE i = 2");
    EXPECT_EQ(leer(otra, 2), "two");
    auto prestada = otra.preparar_guardada(SQL);
    ASSERT_TRUE(prestada.ok());
    otra.cerrar();  // la prestada se finaliza al volver, sin fallar
    // Once closed, the connection hands out no statements.
    EXPECT_FALSE(otra.preparar_guardada(SQL).ok());
}

TEST(SqliteLectorFila, ReglasDeLecturaEstricta) {
    CarpetaTemporal dir;
    Conexion c = abrir_en(dir);
    // One row with column 0 text, 1 NULL, 2 integer 7, 3 real 2.5, 4 integer 5000000000, 5 integer
    // -1 and 6 a one-byte blob, which the cases below index by number.
    auto s = c.preparar("SELECT 'txt', NULL, 7, 2.5, 5000000000, -1, X'00'");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(*s->paso());

    struct Caso {
        const char* que;
        std::function<void(LectorFila&)> leer;
        // Whether the lector must still report valid after the read.
        bool valida;
    };
    const std::vector<Caso> casos = {
        {"texto de TEXT", [](LectorFila& l) { EXPECT_EQ(l.texto(0), "txt"); }, true},
        {"texto de NULL", [](LectorFila& l) { l.texto(1); }, false},
        {"texto de INTEGER", [](LectorFila& l) { l.texto(2); }, false},
        {"texto opcional de NULL", [](LectorFila& l) { EXPECT_FALSE(l.texto_opcional(1)); }, true},
        {"texto opcional de BLOB", [](LectorFila& l) { l.texto_opcional(6); }, false},
        {"entero de INTEGER", [](LectorFila& l) { EXPECT_EQ(l.entero(2), 7); }, true},
        {"entero de REAL", [](LectorFila& l) { l.entero(3); }, false},
        {"entero de TEXT", [](LectorFila& l) { l.entero(0); }, false},
        {"entero32 fuera de rango", [](LectorFila& l) { l.entero32(4); }, false},
        {"entero32 opcional de NULL", [](LectorFila& l) { EXPECT_FALSE(l.entero32_opcional(1)); }, true},
        {"natural negativo", [](LectorFila& l) { l.natural(5); }, false},
        {"real de INTEGER", [](LectorFila& l) { EXPECT_DOUBLE_EQ(l.real(2), 7.0); }, true},
        {"real de REAL", [](LectorFila& l) { EXPECT_DOUBLE_EQ(l.real(3), 2.5); }, true},
        {"real de TEXT", [](LectorFila& l) { l.real(0); }, false},
        {"real opcional de NULL", [](LectorFila& l) { EXPECT_FALSE(l.real_opcional(1)); }, true},
        {"columna inexistente", [](LectorFila& l) { l.entero(99); }, false},
    };
    // A fresh LectorFila per case so one failed read cannot mark a later case invalid; for
    // instance entero32 on column 4 fails because 5000000000 exceeds 2147483647.
    for (const auto& caso : casos) {
        LectorFila lector(*s);
        caso.leer(lector);
        EXPECT_EQ(lector.valida(), caso.valida) << caso.que;
    }
}

TEST(SqliteTransaccion, SinConfirmarSeDeshaceYConfirmadaQueda) {
    CarpetaTemporal dir;
    Conexion c = abrir_en(dir);
    pruebas::sql(c, "CREATE TABLE t (v INTEGER)");
    {
        auto tx = Transaccion::iniciar(c);
        ASSERT_TRUE(tx.ok()) << tx.error();
        pruebas::sql(c, "INSERT INTO t VALUES (1)");
        // sale de ámbito sin confirmar
    }
    // Leaving the block without confirmar undid the insert, so the table is empty.
    EXPECT_EQ(pruebas::entero_sql(c, "SELECT COUNT(*) FROM t"), 0);
    {
        auto tx = Transaccion::iniciar(c);
        ASSERT_TRUE(tx.ok());
        pruebas::sql(c, "INSERT INTO t VALUES (2)");
        // The open transaction moves into movida, which then confirms it.
        Transaccion movida = std::move(tx).valor();
        ASSERT_TRUE(movida.confirmar().ok());
        EXPECT_FALSE(movida.confirmar().ok());  // ya terminada
    }
    // Only the confirmed row with value 2 remains.
    EXPECT_EQ(pruebas::entero_sql(c, "SELECT SUM(v) FROM t"), 2);

    auto tx = Transaccion::iniciar(c);
    ASSERT_TRUE(tx.ok());
    // A second begin while one is active fails, and SQLite's within a transaction message is
    // passed through.
    auto anidada = Transaccion::iniciar(c);
    ASSERT_FALSE(anidada.ok());
    EXPECT_NE(anidada.error().find("within a transaction"), std::string::npos) << anidada.error();
}

}  // namespace
}  // namespace ridazer
