// Reglas de texto de las letras, el ".lrc" de al lado, la traducción por trozos
// (contra una función) y la prueba de aceptación de una traducción.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "apoyo/carpeta_temporal.h"
#include "apoyo/gestor_prueba.h"
#include "comun/consola.h"
#include "musica/letras/archivo_lrc.h"
#include "musica/letras/texto_lrc.h"
#include "musica/letras/traduccion.h"

namespace ridazer::musica {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the bytes come back exactly as stored (no newline
// translation). This is what lets the tests compare what escribir_lrc left on disk byte for byte.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
// Writes raw bytes and truncates any previous content. The temporary ofstream closes at the end of
// the statement, so the file is complete before the next call reads it.
void escribir(const fs::path& p, std::string_view t) { std::ofstream(p, std::ios::binary) << t; }

// Each case gives the length largo_marca_tiempo must report (0 means rejected) and the seconds it
// stands for. "[1:02]x" has length 6 and is 1×60+2 = 62. "[01:02:50]" takes hundredths after a
// colon: 62.5. "[123:59.99]" is 123×60+59.99 = 7439.99. Rejected forms include seconds of 60,
// tags, one-digit seconds, four-digit minutes, four decimals, a trailing dot, no closing bracket,
// leading space and a minus sign.
TEST(MarcasTiempoLrc, FormasAdmitidasYRechazadas) {
    struct Caso {
        std::string_view texto;
        std::size_t largo;
        double segundos;
    };
    const Caso casos[] = {
        {"[00:12.34] Hola", 10, 12.34},  {"[1:02]x", 6, 62.0},          {"[01:02.5]", 9, 62.5},
        {"[01:02.500]", 11, 62.5},       {"[01:02:50]", 10, 62.5},      {"[123:59.99]", 11, 7439.99},
        {"[00:60.00]", 0, 0},            {"[ar:Alguien]", 0, 0},        {"[offset:+500]", 0, 0},
        {"[Coro]", 0, 0},                {"[00:1.00]", 0, 0},           {"[0000:10.00]", 0, 0},
        {"[00:10.1234]", 0, 0},          {"[00:10.]", 0, 0},            {"[00:10", 0, 0},
        {" [00:10.00]", 0, 0},           {"[-1:10.00]", 0, 0},          {"", 0, 0},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(largo_marca_tiempo(c.texto), c.largo) << c.texto;
        // For rejected cases substr(0, 0) is the empty view, so segundos_de_marca must also return
        // nothing for empty input.
        const auto s = segundos_de_marca(c.texto.substr(0, c.largo));
        if (c.largo) {
            ASSERT_TRUE(s.has_value()) << c.texto;
            EXPECT_NEAR(*s, c.segundos, 1e-9) << c.texto;
        } else {
            EXPECT_FALSE(s.has_value()) << c.texto;
        }
    }
}

// A text counts as synchronised only if some line starts with a timestamp. That start may come
// after a BOM, leading spaces or metadata tags. A timestamp in the middle of a line, an offset tag
// or section labels are not enough.
TEST(MarcasTiempoLrc, SincroniaPorContenido) {
    struct Caso {
        std::string_view texto;
        bool sincronizada;
    };
    const Caso casos[] = {
        {"[00:01.00] a\n[00:02.00] b", true},
        {"[ar:Alguien]\n[ti:Algo]\n  [00:05.00] primera", true},  // etiquetas y sangría
        {"\xEF\xBB\xBF[00:01.00] con BOM", true},
        {"[Coro]\nLa la la\n[Estrofa 2]", false},  // rótulos de una letra llana
        {"Dice [00:01.00] en medio", false},
        {"[offset:+500]\nsin tiempos", false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(tiene_marcas_tiempo(c.texto), c.sincronizada) << c.texto;
}

// Only the first leading mark of a line is removed. Each line is trimmed, CRLF is treated like LF
// and a trailing newline leaves no empty last line. Empty lines in the middle are kept. As the
// third case pins, a line without a timestamp still loses everything up to its first ']'.
TEST(TextoLlanoLetra, LineasYMarcas) {
    struct Caso {
        std::string_view marcada;
        std::string_view llana;
    };
    const Caso casos[] = {
        {"[00:01.00]Hola\n[00:02.00]  mundo ", "Hola\nmundo"},
        {"[00:01.00][00:30.00] Dos marcas", "[00:30.00] Dos marcas"},  // sólo la primera se quita
        {"sin marca ] y corchete", "y corchete"},
        {"[00:01.00] a\r\n[00:02.00] b\r\n", "a\nb"},  // CRLF igual que LF; sin salto final
        {"[00:01.00] a\n\n[00:03.00] c\n", "a\n\nc"},  // las vacías cuentan
        {"  solo texto  ", "solo texto"},
    };
    for (const auto& c : casos) EXPECT_EQ(texto_llano_de_letra(c.marcada), c.llana) << c.marcada;
    // "a\r\nb\n" gives two lines: the final newline adds no empty element. A '\r' is dropped only
    // when it comes right before '\n'.
    EXPECT_EQ(dividir_lineas_letra("a\r\nb\n").size(), 2u);
    EXPECT_EQ(dividir_lineas_letra("a\r").front(), "a\r");  // un "\r" sin "\n" se queda
}

TEST(MarcasSinteticas, PasosDeComaFlotanteYLineasFuera) {
    std::string texto = "Paroles de la chanson\n\n";
    for (int i = 1; i <= 15; ++i) texto += "  linea " + std::to_string(i) + "  \r\n";
    const LetraHallada l = estampar_letra_sintetica(texto);
    ASSERT_TRUE(l.sincronizada);
    const auto lineas = dividir_lineas_letra(l.marcada);
    ASSERT_EQ(lineas.size(), 15u);
    EXPECT_EQ(lineas[0], "[00:08.00] linea 1");
    EXPECT_EQ(lineas[1], "[00:11.00] linea 2");
    EXPECT_EQ(lineas[5], "[00:26.00] linea 6");  // t = 26,999998 en 32 bits
    EXPECT_EQ(lineas[10], "[00:45.00] linea 11");
    EXPECT_EQ(lineas[14], "[01:01.00] linea 15");
    EXPECT_EQ(dividir_lineas_letra(l.llana).size(), 15u);
    EXPECT_TRUE(l.llana.starts_with("linea 1\nlinea 2"));

    // With only blank lines and the header there is nothing to stamp: both outputs come back
    // empty.
    const LetraHallada vacia = estampar_letra_sintetica("\n  \nParoles de X\n");
    EXPECT_TRUE(vacia.marcada.empty());
    EXPECT_TRUE(vacia.llana.empty());
    // A lone "Paroles" shorter than ten bytes is not treated as the header and survives as text.
    EXPECT_EQ(estampar_letra_sintetica("Paroles").llana, "Paroles");  // menos de diez bytes: se queda
}

// Each line is trimmed and split into a leading mark, which is a timestamp or a tag, and the text
// after it. A line with no mark, or an unclosed "[abierto", keeps its whole text and has no marca.
TEST(LineasLrc, MarcaEtiquetaYTexto) {
    const auto l = partir_lineas_lrc("[00:12.00]Hola\n [ar:Alguien] \nsin marca\n[abierto");
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].marca, "[00:12.00]");
    EXPECT_EQ(l[0].texto, "Hola");
    EXPECT_EQ(l[1].marca, "[ar:Alguien]");
    EXPECT_EQ(l[1].texto, "");
    EXPECT_FALSE(l[2].marca.has_value());
    EXPECT_FALSE(l[3].marca.has_value());
    EXPECT_EQ(l[3].texto, "[abierto");
}

// Only the last extension is replaced (disco.tar.flac becomes disco.tar.lrc) and one is appended
// when there is none. A cue-sheet track reference with '#' gives no path.
TEST(ArchivoLrc, RutaLecturaYEscrituraQueNoPisaAlUsuario) {
    pruebas::CarpetaTemporal dir;
    EXPECT_EQ(ruta_lrc_de_pista((dir.ruta() / "song.flac").string()), dir.ruta() / "song.lrc");
    EXPECT_EQ(ruta_lrc_de_pista((dir.ruta() / "sin_extension").string()), dir.ruta() / "sin_extension.lrc");
    EXPECT_EQ(ruta_lrc_de_pista("/m/disco.tar.flac"), fs::path("/m/disco.tar.lrc"));
    EXPECT_FALSE(ruta_lrc_de_pista("/m/disco.flac#cue_03").has_value());  // el de la hoja es de todas sus pistas

    const fs::path lrc = dir.ruta() / "song.lrc";
    // leer_lrc returns nothing for a missing file, content that is not UTF-8, or a directory. A
    // UTF-8 BOM is stripped from what it returns.
    EXPECT_FALSE(leer_lrc(lrc).has_value());
    escribir(lrc, "Canci\xF3n de cuna");  // Latin-1: no es UTF-8
    EXPECT_FALSE(leer_lrc(lrc).has_value());
    escribir(lrc, "\xEF\xBB\xBF[00:01.00] Hola");
    EXPECT_EQ(leer_lrc(lrc), "[00:01.00] Hola");
    fs::create_directory(dir.ruta() / "carpeta.lrc");
    EXPECT_FALSE(leer_lrc(dir.ruta() / "carpeta.lrc").has_value());

    // Del usuario (también el que no es UTF-8): no se toca.
    escribir(lrc, "Canci\xF3n");
    // The third argument is the copy last saved for the track. The file is overwritten only when
    // its current bytes equal that copy; otherwise the call returns false and leaves the user's
    // file as it was, even if it is not UTF-8.
    EXPECT_FALSE(escribir_lrc(lrc, "nuevo", std::string("otra cosa")));
    EXPECT_FALSE(escribir_lrc(lrc, "nuevo", std::nullopt));
    EXPECT_EQ(leer(lrc), "Canci\xF3n");
    // Copia exacta de lo guardado para la pista: se reemplaza entera.
    escribir(lrc, "vieja");
    EXPECT_TRUE(escribir_lrc(lrc, "[00:01.00] nueva\n", std::string("vieja")));
    EXPECT_EQ(leer(lrc), "[00:01.00] nueva\n");
    // No existe: se crea sin nada añadido; un directorio con ese nombre no se toca.
    const fs::path otro = dir.ruta() / "otra.lrc";
    // With nullopt and no file present, the file is created with exactly the given text: no BOM
    // and no final newline.
    EXPECT_TRUE(escribir_lrc(otro, "a\nb", std::nullopt));
    EXPECT_EQ(leer(otro), "a\nb");
    // A directory with the .lrc name makes the call return false even with an empty saved copy,
    // and the directory survives.
    EXPECT_FALSE(escribir_lrc(dir.ruta() / "carpeta.lrc", "x", std::string()));
    EXPECT_TRUE(fs::is_directory(dir.ruta() / "carpeta.lrc"));
}

// Un traductor que pone cada línea en mayúsculas ASCII y anota lo que le piden.
struct TraductorFalso {
    // Every text handed to the translation function, in call order, so tests can count requests
    // and inspect chunking.
    std::vector<std::string> pedidos;
    // When set and a request has more lines than this, the reply loses its last line, simulating a
    // short answer.
    std::optional<std::size_t> quitar_linea_si_mas_de;  // responde con una línea menos
    // When true, each request returns nothing, as a failed service would.
    bool caido = false;
    SolicitudTraduccion funcion() {
        // The lambda captures this, so the TraductorFalso must outlive the function it returns.
        // Only ASCII a–z are uppercased, by subtracting 32.
        return [this](std::string_view t) -> std::optional<std::string> {
            pedidos.emplace_back(t);
            if (caido) return std::nullopt;
            std::string r;
            for (char c : t) r += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            const auto n = dividir_lineas_letra(t).size();
            // Since n > limit implies at least two lines, rfind always finds a '\n' here. Cutting
            // at it drops exactly the last line.
            if (quitar_linea_si_mas_de && n > *quitar_linea_si_mas_de) r = r.substr(0, r.rfind('\n'));
            return r;
        };
    }
};

// Thirteen marked lines are sent in chunks of six (6, 6, 1) with their marks stripped, as "linea
// 13" shows. The marks are put back followed by a space, for example "[00:23.00] LINEA 13". The
// result has no trailing newline.
TEST(TraducirLetra, TrozosDeSeisYMarcasEnSuSitio) {
    std::string letra;
    for (int i = 1; i <= 13; ++i) letra += "[00:" + std::to_string(10 + i) + ".00]linea " + std::to_string(i) + "\n";
    TraductorFalso t;
    const std::string r = traducir_letra(letra, t.funcion());
    ASSERT_EQ(t.pedidos.size(), 3u);
    EXPECT_EQ(dividir_lineas_letra(t.pedidos[0]).size(), 6u);
    EXPECT_EQ(dividir_lineas_letra(t.pedidos[1]).size(), 6u);
    EXPECT_EQ(t.pedidos[2], "linea 13");
    const auto lineas = dividir_lineas_letra(r);
    ASSERT_EQ(lineas.size(), 13u);
    EXPECT_EQ(lineas[0], "[00:11.00] LINEA 1");
    EXPECT_EQ(lineas[12], "[00:23.00] LINEA 13");
    EXPECT_FALSE(r.ends_with('\n'));

    TraductorFalso vacio;
    // Empty lyrics give an empty result without calling the translator.
    EXPECT_EQ(traducir_letra("", vacio.funcion()), "");
    EXPECT_TRUE(vacio.pedidos.empty());
}

// With the limit at 1, the six-line chunk comes back one line short. traducir_letra then falls
// back to one request per non-empty line: 1 + 4 = 5 requests. Empty lines are kept in place.
TEST(TraducirLetra, RespuestaCortaVaLineaALineaYLasVaciasNoPiden) {
    TraductorFalso t;
    t.quitar_linea_si_mas_de = 1;
    const std::string r = traducir_letra("uno\n\ndos\ntres\n\ncuatro", t.funcion());
    EXPECT_EQ(r, "UNO\n\nDOS\nTRES\n\nCUATRO");
    // El trozo entero y después sólo las cuatro líneas con texto.
    ASSERT_EQ(t.pedidos.size(), 5u);
    EXPECT_EQ(t.pedidos[1], "uno");
    EXPECT_EQ(t.pedidos[4], "cuatro");

    TraductorFalso sin_texto;
    // Lines holding only a mark or tag send nothing. Each keeps its mark followed by a space.
    EXPECT_EQ(traducir_letra("[00:01.00]\n\n[ar:Alguien]", sin_texto.funcion()), "[00:01.00] \n\n[ar:Alguien] ");
    EXPECT_TRUE(sin_texto.pedidos.empty());
}

TEST(TraduccionAceptable, Casos) {
    // Builds n marked lines starting at second 10, each ending in '\n'.
    auto lineas = [](int n, std::string_view texto) {
        std::string r;
        for (int i = 0; i < n; ++i) r += "[00:" + std::to_string(10 + i) + ".00] " + std::string(texto) + "\n";
        return r;
    };
    struct Caso {
        std::string letra, traduccion;
        bool aceptada;
        const char* que;
    };
    // Marks are ignored when lines are compared. 3 unchanged out of 4 compared (75 %) is accepted;
    // 19 out of 25 (76 %) is rejected. The cases also pin that two compared lines are too few to
    // reject and that only pairs up to the shorter side are compared. ASCII case differences still
    // count as unchanged, while a case change outside ASCII counts as translated.
    const Caso casos[] = {
        {"a\nb", "", false, "vacía"},
        {"hello world", "MYMEMORY WARNING: quota", false, "aviso de cupo"},
        {"hello world", "YOU USED ALL AVAILABLE FREE", false, "aviso de cupo 2"},
        {"", "cualquier cosa", true, "letra vacía"},
        {"same line\nsame line", "same line\nsame line", true, "dos comparadas no bastan"},
        {lineas(3, "Sigue igual") + lineas(1, "Hello there"), lineas(3, "Sigue igual") + lineas(1, "Hola allí"), true,
         "75 %"},
        {lineas(19, "Sigue igual") + lineas(6, "Hello there"), lineas(19, "Sigue igual") + lineas(6, "Hola allí"),
         false, "76 %"},
        {lineas(3, "HELLO THERE"), lineas(3, "hello there"), false, "mayúsculas ASCII"},
        {lineas(3, "Árbol grande"), lineas(3, "árbol grande"), true, "fuera de ASCII cuenta"},
        {lineas(5, "Yeah"), lineas(5, "Yeah"), true, "menos de 5 bytes no cuenta"},
        {lineas(5, "\U0001F3A4 Estribillo"), lineas(5, "\U0001F3A4 Estribillo"), true, "pictogramas"},
        {lineas(10, "Mismo texto"), "[00:10.00] Mismo texto\n[00:11.00] Mismo texto\n[00:12.00] Otro", true,
         "sólo tres pares"},
    };
    for (const auto& c : casos) EXPECT_EQ(traduccion_aceptable(c.letra, c.traduccion), c.aceptada) << c.que;
}

// hilo_persistir_letra must print the confirmation to standard output while the capture is alive,
// store the text as letra_espanol and set enriquecido to 1. Both effects are checked afterwards
// through the library and a raw query.
TEST(PersistirLetra, GuardaYLoDicePorConsola) {
    pruebas::CarpetaTemporal dir;
    auto g = pruebas::gestor_en_carpeta(dir.ruta());
    ASSERT_TRUE(g.ok()) << g.error();
    auto base = (*g)->bloquear()->base_datos;
    ASSERT_TRUE(pruebas::insertar_pistas_prueba(*base->bloquear(), {{7, "Siete", "/m/7.flac"}}).ok());
    {
        comun::CapturaConsola consola;
        hilo_persistir_letra(*base, 7, "Hola\nmundo");
        EXPECT_TRUE(consola.contiene(comun::Flujo::Salida,
                                     "💾 [Zidariv / SQLite] Letra bilingüe persistida en DB para pista #7"))
            << consola.todo();
    }
    auto fila = biblioteca::pista_por_id(*base->bloquear(), 7);
    ASSERT_TRUE(fila.ok() && fila.valor());
    EXPECT_EQ(fila.valor()->letra_espanol, "Hola\nmundo");
    // This lock is held for the rest of the test. The earlier bloquear() calls were temporaries,
    // released at the end of their statements.
    auto bd = base->bloquear();
    auto s = bd->conexion.preparar("SELECT enriquecido FROM pistas WHERE id = 7");
    ASSERT_TRUE(s.ok());
    auto paso = s->paso();
    ASSERT_TRUE(paso.ok() && *paso);
    EXPECT_EQ(s->entero(0), 1);
}

}  // namespace
}  // namespace ridazer::musica
