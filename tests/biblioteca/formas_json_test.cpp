// Formas JSON de la biblioteca: textos exactos byte a byte, y el escritor
// directo comparado con el volcado del valor JSON en una tabla de casos raros.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "biblioteca/formas_json.h"
#include "comun/numeros_json.h"
#include "comun/texto_utf8.h"

namespace ridazer::biblioteca {
namespace {

PistaBiblioteca pista_ejemplo() {
    PistaBiblioteca p;
    p.id = 42;
    p.ruta_archivo = "/música/Ana Belén/Mediterráneo/01 \"Uno\".flac";
    p.titulo = "Uno\tDos";
    p.artista = "Ana Belén";
    p.album = "Mediterráneo";
    p.numero_pista = 1;
    p.duracion_segundos = 210.0;
    p.offset_segundos = 0.0;
    p.sample_rate = 44100;
    p.bits_per_sample = 16;
    p.formato = "FLAC";
    p.lrc_sincronizado = false;
    p.favorito = true;
    return p;
}

// Both serializers must produce this one literal: serializar_pista builds a value whose dump sorts
// the keys, and escribir_pista writes the text directly. Doubles keep a trailing ".0" (210.0,
// 0.0), and the quote and the tab come out as \" and \t.
TEST(FormasJsonPista, TextoExactoConClavesOrdenadasYNulos) {
    const std::string esperado =
        R"({"album":"Mediterráneo","artista":"Ana Belén","bits_per_sample":16,"duracion_segundos":210.0,)"
        R"("favorito":true,"formato":"FLAC","id":42,"letra_espanol":null,"letra_original":null,)"
        R"("lrc_sincronizado":false,"numero_pista":1,"offset_segundos":0.0,)"
        R"("ruta_archivo":"/música/Ana Belén/Mediterráneo/01 \"Uno\".flac","sample_rate":44100,"titulo":"Uno\tDos"})";
    const auto p = pista_ejemplo();
    auto v = serializar_pista(p);
    // ASSERT stops the test here on failure, so the next line never dereferences an error result;
    // the streamed error text explains why it failed.
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->dump(), esperado);
    // The string starts empty, so the comparison covers only what the direct writer produced.
    std::string directo;
    ASSERT_TRUE(escribir_pista(p, directo).ok());
    EXPECT_EQ(directo, esperado);
}

// This covers edge values. A negative id is written as it is, and a NaN duration becomes null. An
// empty Spanish lyric stays "" instead of null, and the newline and control byte in the original
// lyric are escaped. The offset 361.5333333333333 keeps all its digits.
TEST(FormasJsonPista, CueNegativoLetrasYNumerosNoFinitos) {
    PistaBiblioteca p = pista_ejemplo();
    p.id = -7;
    p.ruta_archivo = "/discos/CDImage.flac#cue_03";
    p.titulo = "Tres";
    p.offset_segundos = 361.5333333333333;
    p.duracion_segundos = std::numeric_limits<double>::quiet_NaN();
    p.letra_original = "[00:01.00]Hola\n[00:02.00]\x01";
    p.letra_espanol = "";
    p.lrc_sincronizado = true;
    p.favorito = false;
    const std::string esperado =
        R"({"album":"Mediterráneo","artista":"Ana Belén","bits_per_sample":16,"duracion_segundos":null,)"
        R"("favorito":false,"formato":"FLAC","id":-7,"letra_espanol":"",)"
        R"("letra_original":"[00:01.00]Hola\n[00:02.00]\u0001","lrc_sincronizado":true,"numero_pista":1,)"
        R"("offset_segundos":361.5333333333333,"ruta_archivo":"/discos/CDImage.flac#cue_03",)"
        R"("sample_rate":44100,"titulo":"Tres"})";
    std::string directo;
    ASSERT_TRUE(escribir_pista(p, directo).ok());
    EXPECT_EQ(directo, esperado);
    // The value path gives the same bytes as the direct writer for these edge values as well.
    EXPECT_EQ(serializar_pista(p)->dump(), esperado);
}

// Una ruta son bytes: la que no es UTF-8 se muestra con U+FFFD (la página
// nombra la pista por su id) y no hace fallar la pista, el álbum ni la lista.
TEST(FormasJsonPista, RutaQueNoEsUtf8SeMuestraConReemplazo) {
    PistaBiblioteca p = pista_ejemplo();
    // 0xFF and 0xFE can never appear in UTF-8. Each one becomes a single U+FFFD in the value, as
    // the next check expects, instead of making serialization fail.
    p.ruta_archivo = std::string("/m\xFF\xFEsica/a.flac");
    auto v = serializar_pista(p);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ((*v)["ruta_archivo"], "/m\uFFFD\uFFFDsica/a.flac");
    std::string s;
    ASSERT_TRUE(escribir_pista(p, s).ok());
    // The direct writer must apply the same replacement, so its bytes equal the dump of the value.
    EXPECT_EQ(s, v->dump());

    // The album holds one clean track and one track with a broken path, and its cover path is also
    // broken. The album, the library notification and the track list text are all expected to
    // succeed.
    AlbumBiblioteca a;
    a.id = "x___y";
    a.ruta_caratula = std::string("/m\xFF/tapa.jpg");
    a.pistas = {pista_ejemplo(), p};
    auto album = serializar_album(a);
    ASSERT_TRUE(album.ok()) << album.error();
    EXPECT_EQ((*album)["ruta_caratula"], "/m\uFFFD/tapa.jpg");
    std::string directo;
    ASSERT_TRUE(escribir_album(a, directo).ok());
    EXPECT_EQ(directo, album->dump());
    EXPECT_TRUE(texto_notificacion_biblioteca({a}, "/musica").ok());
    EXPECT_TRUE(texto_pistas({pista_ejemplo(), p}).ok());

    // Los demás textos siguen fallando si no son UTF-8.
    p.titulo = std::string("\xFF");
    // Only paths are replaced. A title that is not UTF-8 makes serializar_pista return an error.
    EXPECT_FALSE(serializar_pista(p).ok());
}

// El escritor directo y el volcado del valor dan los mismos bytes con textos y
// números difíciles.
TEST(FormasJsonPista, EscritorDirectoIgualAlVolcadoDelValor) {
    // These doubles sit near formatting boundaries. They include a signed zero, magnitudes where
    // plain decimals and exponent forms compete (1e15, 1e16, 1e21, 1e-5), a subnormal, a value
    // near the maximum, a non-terminating fraction and infinity. The offset uses the negated
    // value, so each sign is seen.
    const double dobles[] = {0.0,   -0.0,  1.0,    0.1,     1e15,    1e16,   1e-5,  1e21,  123456789.125,
                             3e-310, 1e308, -2.5, 1.0 / 3, 44100.0, 1e6,    std::numeric_limits<double>::infinity()};
    // These strings test escaping: empty, a slash, a quote and a backslash, DEL, the short control
    // escapes plus another control byte, multibyte text and a closing script tag. Whatever
    // nlohmann's dump does with each of them, the direct writer must match.
    const std::string textos[] = {"", "a/b", "\"\\", "\x7F", "\b\f\n\r\t\x1F", "ñandú ♪ 🎵", "</script>"};
    for (double d : dobles) {
        for (const auto& t : textos) {
            PistaBiblioteca p = pista_ejemplo();
            p.duracion_segundos = d;
            p.offset_segundos = -d;
            p.titulo = t;
            p.letra_original = t;
            p.ruta_archivo = "/m/" + t;
            // These are the extremes of the integer fields, so any sign loss or narrowing in the
            // direct writer would show up.
            p.id = std::numeric_limits<std::int64_t>::min();
            p.sample_rate = std::numeric_limits<std::uint32_t>::max();
            std::string directo;
            ASSERT_TRUE(escribir_pista(p, directo).ok());
            // El mismo documento; los mismos bytes salvo donde std::to_chars
            // elige el exponente (1e+15 frente a 1000000000000000.0).
            if (std::isfinite(d)) {
                // Only finite values are compared as parsed documents, where different spellings
                // of the same number still count as equal. The infinite case is covered by the
                // byte comparison below.
                EXPECT_EQ(nlohmann::json::parse(directo), *serializar_pista(p)) << d << " " << t;
            }
            // Exact bytes are required below magnitude 1e5 and for infinity; NaN would also pass,
            // because !(NaN >= 1e5) is true. For example, 44100.0 is compared byte for byte, while
            // 1e6 is finite and at least 1e5, so it only takes part in the parsed comparison
            // above.
            if (!(std::fabs(d) >= 1e5) || !std::isfinite(d)) {
                EXPECT_EQ(directo, serializar_pista(p)->dump()) << d << " " << t;
            }
        }
    }
}

// The album fixture holds one track with a plain path and title. total_pistas is 2 while only one
// track is stored, and the expected text shows the stored field written as given, not the size of
// pistas.
AlbumBiblioteca album_ejemplo() {
    AlbumBiblioteca a;
    a.id = "ana_belen___mediterraneo";
    a.titulo = "Mediterráneo";
    a.artista = "Ana Belén";
    a.anio = 1971;
    a.genero = "Pop";
    a.total_pistas = 2;
    a.ruta_caratula = "cache_revista/covers/ana_belen___mediterraneo.jpg";
    a.historia = std::nullopt;
    a.favorito = false;
    PistaBiblioteca p = pista_ejemplo();
    p.ruta_archivo = "/m/01.flac";
    p.titulo = "Uno";
    a.pistas.push_back(p);
    return a;
}

// Keys are sorted at both levels, the nested track uses the same layout as the track tests, and
// the unset historia is null.
TEST(FormasJsonAlbum, TextoExacto) {
    const std::string esperado =
        R"({"anio":1971,"artista":"Ana Belén","favorito":false,"genero":"Pop","historia":null,)"
        R"("id":"ana_belen___mediterraneo","pistas":[{"album":"Mediterráneo","artista":"Ana Belén",)"
        R"("bits_per_sample":16,"duracion_segundos":210.0,"favorito":true,"formato":"FLAC","id":42,)"
        R"("letra_espanol":null,"letra_original":null,"lrc_sincronizado":false,"numero_pista":1,)"
        R"("offset_segundos":0.0,"ruta_archivo":"/m/01.flac","sample_rate":44100,"titulo":"Uno"}],)"
        R"("ruta_caratula":"cache_revista/covers/ana_belen___mediterraneo.jpg","titulo":"Mediterráneo",)"
        R"("total_pistas":2})";
    const auto a = album_ejemplo();
    EXPECT_EQ(serializar_album(a)->dump(), esperado);
    std::string directo;
    ASSERT_TRUE(escribir_album(a, directo).ok());
    EXPECT_EQ(directo, esperado);
}

// For a default album, the unset year, genre and cover become null, favorito is false,
// total_pistas is 0 and pistas is []. texto_albumes wraps the album texts in a JSON array, so one
// album gives "[" + text + "]".
TEST(FormasJsonAlbum, SinAnioNiPistas) {
    AlbumBiblioteca a;
    a.id = "x___y";
    a.titulo = "Y";
    a.artista = "X";
    const std::string esperado =
        R"({"anio":null,"artista":"X","favorito":false,"genero":null,"historia":null,"id":"x___y",)"
        R"("pistas":[],"ruta_caratula":null,"titulo":"Y","total_pistas":0})";
    EXPECT_EQ(serializar_album(a)->dump(), esperado);
    EXPECT_EQ(*texto_albumes({a}), "[" + esperado + "]");
}

TEST(FormasJsonNotificacion, BibliotecaVaciaYConAlbumes) {
    // The root folder name is escaped like any other string, and an empty album list is written as
    // [].
    auto vacia = texto_notificacion_biblioteca({}, "C:/Música \"nueva\"");
    ASSERT_TRUE(vacia.ok());
    EXPECT_EQ(*vacia, R"({"albumes":[],"directorio_raiz":"C:/Música \"nueva\""})");
    // Una carpeta raíz cuyo nombre no es UTF-8 no se anuncia.
    EXPECT_FALSE(texto_notificacion_biblioteca({}, "/m\xFAsica").ok());

    const auto a = album_ejemplo();
    // With two albums, the text must equal nlohmann's dump of an object built from each album's
    // value. Because dump sorts keys, "albumes" comes before "directorio_raiz", and the check
    // below confirms the text starts that way.
    auto llena = texto_notificacion_biblioteca({a, a}, "/home/u/Music");
    ASSERT_TRUE(llena.ok());
    nlohmann::json valor = nlohmann::json::object();
    valor["directorio_raiz"] = "/home/u/Music";
    valor["albumes"] = nlohmann::json::array({*serializar_album(a), *serializar_album(a)});
    EXPECT_EQ(*llena, valor.dump());
    EXPECT_EQ(llena->rfind(R"({"albumes":[{"anio":1971,)", 0), 0u);

    AlbumBiblioteca solo;
    solo.id = "x___y";
    solo.titulo = "Y";
    solo.artista = "X";
    solo.total_pistas = 1;
    // Only the fields listed are set. The expected text shows the defaults of the rest: offset
    // 0.0, favorito false and both lyrics null.
    PistaBiblioteca p;
    p.id = 3;
    p.ruta_archivo = "/m/y/01.mp3";
    p.titulo = "Uno";
    p.artista = "X";
    p.album = "Y";
    p.numero_pista = 1;
    p.duracion_segundos = 183.25;
    p.sample_rate = 48000;
    p.bits_per_sample = 24;
    p.formato = "MP3";
    solo.pistas = {p};
    EXPECT_EQ(*texto_notificacion_biblioteca({solo}, "/m"),
              R"({"albumes":[{"anio":null,"artista":"X","favorito":false,"genero":null,"historia":null,)"
              R"("id":"x___y","pistas":[{"album":"Y","artista":"X","bits_per_sample":24,)"
              R"("duracion_segundos":183.25,"favorito":false,"formato":"MP3","id":3,"letra_espanol":null,)"
              R"("letra_original":null,"lrc_sincronizado":false,"numero_pista":1,"offset_segundos":0.0,)"
              R"("ruta_archivo":"/m/y/01.mp3","sample_rate":48000,"titulo":"Uno"}],"ruta_caratula":null,)"
              R"("titulo":"Y","total_pistas":1}],"directorio_raiz":"/m"})");
}

TEST(FormasJsonEscaneo, ResultadoDelCancioneroConClavesOrdenadas) {
    // Values are given in the declaration order of ResultadoEscaneo, while the dump lists the keys
    // sorted.
    ResultadoEscaneo r{"/home/u/cancionero", 5, 2, 1, 2, 0, 40};
    EXPECT_EQ(serializar_resultado_escaneo(r).dump(),
              R"({"archivos_escaneados":5,"canciones_actualizadas":1,"canciones_nuevas":2,)"
              R"("canciones_sin_cambios":2,"errores":0,"ruta_carpeta":"/home/u/cancionero","total_en_biblioteca":40})");
    ResultadoEscaneo roto;
    // A lead byte with no continuation at the end of the folder is replaced, not rejected, just as
    // in track paths.
    roto.ruta_carpeta = std::string("/a\xC3");
    EXPECT_EQ(serializar_resultado_escaneo(roto)["ruta_carpeta"], "/a\xEF\xBF\xBD");
}

// Unlike the sorted-key shapes, this writer emits keys in field order and appends to the caller's
// string, so two records can be joined by hand into an array. The second record's non-UTF-8 name
// is replaced, and each unset optional is written as null.
TEST(FormasJsonEscritor, InterpreteEnOrdenDeCampos) {
    FichaInterprete f;
    f.id = "mercedes_sosa";
    f.nombre = "Mercedes Sosa";
    f.pais = "Argentina";
    f.genero_principal = "Folclore";
    f.biografia = "Cantora \"La Negra\"\nde Tucumán";
    f.foto_local = "cache_revista/artists/Mercedes_Sosa.jpg";
    f.total_albumes = 2;
    f.total_pistas = 20;
    std::string s = "[";
    serializar_interprete(f, s);
    s += ",";
    FichaInterprete vacio;
    vacio.id = "x";
    vacio.nombre = std::string("X\xFF");
    serializar_interprete(vacio, s);
    s += "]";
    EXPECT_EQ(s,
              R"([{"id":"mercedes_sosa","nombre":"Mercedes Sosa","pais":"Argentina","idioma":null,)"
              R"("genero_principal":"Folclore","biografia":"Cantora \"La Negra\"\nde Tucumán",)"
              R"("foto_local":"cache_revista/artists/Mercedes_Sosa.jpg","foto_url":null,"total_albumes":2,)"
              R"("total_pistas":20},{"id":"x","nombre":"X�","pais":null,"idioma":null,"genero_principal":null,)"
              R"("biografia":null,"foto_local":null,"foto_url":null,"total_albumes":0,"total_pistas":0}])");
}

// Keys come out in field order, and generos and anios keep insertion order (2001 before 1999). An
// empty struct gives 0.0 and [], and a NaN total becomes null.
TEST(FormasJsonEscritor, EstadisticasEnOrdenDeCampos) {
    EstadisticasBiblioteca e;
    e.total_interpretes = 3;
    e.total_albumes = 4;
    e.total_pistas = 51;
    e.duracion_total_segundos = 12345.5;
    e.generos = {"Jazz", "Rock"};
    e.anios = {2001, 1999};
    std::string s;
    serializar_estadisticas(e, s);
    EXPECT_EQ(s, R"({"total_interpretes":3,"total_albumes":4,"total_pistas":51,)"
                 R"("duracion_total_segundos":12345.5,"generos":["Jazz","Rock"],"anios":[2001,1999]})");
    std::string vacias;
    serializar_estadisticas(EstadisticasBiblioteca{}, vacias);
    EXPECT_EQ(vacias, R"({"total_interpretes":0,"total_albumes":0,"total_pistas":0,)"
                      R"("duracion_total_segundos":0.0,"generos":[],"anios":[]})");
    e.duracion_total_segundos = std::numeric_limits<double>::quiet_NaN();
    std::string nan;
    serializar_estadisticas(e, nan);
    EXPECT_NE(nan.find(R"("duracion_total_segundos":null,)"), std::string::npos);
}

// acordes_json and secciones_json are written as escaped JSON strings, not as embedded arrays. An
// infinite bpm and the reset optionals all become null.
TEST(FormasJsonEscritor, AnalisisConListasComoTexto) {
    AnalisisMusical a;
    a.pista_id = 7;
    a.bpm = 120.0;
    a.tonalidad = "La menor";
    a.compas = "4/4";
    a.es_instrumental = true;
    a.acordes_json = "[]";
    a.secciones_json = R"([{"t":0.0,"s":"Intro"}])";
    a.actualizado_timestamp = 1700000000;
    std::string s;
    serializar_analisis_musical(a, s);
    EXPECT_EQ(s, R"({"pista_id":7,"bpm":120.0,"tonalidad":"La menor","compas":"4/4","es_instrumental":true,)"
                 R"("acordes_json":"[]","secciones_json":"[{\"t\":0.0,\"s\":\"Intro\"}]",)"
                 R"("actualizado_timestamp":1700000000})");
    a.bpm = std::numeric_limits<double>::infinity();
    a.tonalidad.reset();
    a.acordes_json.reset();
    a.secciones_json.reset();
    std::string t;
    serializar_analisis_musical(a, t);
    EXPECT_EQ(t, R"({"pista_id":7,"bpm":null,"tonalidad":null,"compas":"4/4","es_instrumental":true,)"
                 R"("acordes_json":null,"secciones_json":null,"actualizado_timestamp":1700000000})");
}

TEST(FormasJsonPiezas, Utf8YReemplazo) {
    struct Caso {
        std::string texto;
        bool valido;
        std::string reemplazado;
    };
    const Caso casos[] = {
        {"abc", true, "abc"},
        {"\xC3\xB1", true, "\xC3\xB1"},
        {"\xF0\x9F\x8E\xB5", true, "\xF0\x9F\x8E\xB5"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // secuencia larga de más
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // sustituto
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\xE2\x82", false, "a\xEF\xBF\xBD"},                      // cortada al final
        {"\xE2\x82z", false, "\xEF\xBF\xBDz"},
    };
    // The writer's output must equal nlohmann's dump of the expected replaced text, so escaping
    // and replacement match the library byte for byte. es_utf8_valido must agree with the flag of
    // each case.
    for (const auto& c : casos) {
        std::string s;
        comun::escribir_texto_json(s, c.texto);
        EXPECT_EQ(s, nlohmann::json(c.reemplazado).dump());
        EXPECT_EQ(comun::es_utf8_valido(c.texto), c.valido);
    }
    std::string n;
    // escribir_doble_json appends to the string. 210 gains ".0" and negative infinity gives null
    // with no separator, so the result is "210.0null".
    escribir_doble_json(n, 210);
    escribir_doble_json(n, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(n, "210.0null");
}

}  // namespace
}  // namespace ridazer::biblioteca
