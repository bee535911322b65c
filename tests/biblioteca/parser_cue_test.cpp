/*
 * Exercises the CUE sheet reader: parsear_cue turns a sheet into album data plus tracks with start
 * and duration in seconds and a resolved audio file, and leer_cue_de_carpeta does a lighter read
 * of the first sheet in a folder. Helpers write sheets and sparse fake audio files into temporary
 * folders, so file resolution sees real paths and sizes. Other tests cover resolver_archivo_cue,
 * the time parser and the virtual path helpers directly, and a final pass feeds truncated and
 * mutated input to check that nothing crashes.
 */
#include "biblioteca/parser_cue.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <random>

#include "biblioteca/util_prueba_bd.h"

namespace ridazer {
namespace {

using namespace biblioteca;
using pruebas::CarpetaTemporal;
using pruebas::escribir_archivo;
namespace fs = std::filesystem;

// Un archivo de audio falso; el tamaño se reserva sin escribir (disperso).
void audio_falso(const fs::path& ruta, std::uintmax_t bytes = 16) {
    escribir_archivo(ruta, "x");
    // Growing the file after one written byte sets the size the code sees without writing the
    // data, so tests can use hundreds of megabytes cheaply.
    fs::resize_file(ruta, bytes);
}

// Writes the sheet and parses it. Reusing the default name overwrites the previous sheet, so table
// cases can share one folder.
std::optional<HojaCue> hoja(const CarpetaTemporal& dir, const std::string& texto, const std::string& nombre = "a.cue") {
    escribir_archivo(dir / nombre, texto);
    return parsear_cue(dir / nombre);
}

// Worked durations: track 1 ends where track 2's INDEX 01 starts, at 4:31:37 = 271 + 37/75 =
// 271.4933 s, and the INDEX 00 at 4:29 is ignored. PREGAP does not move track 3, which starts at
// 9:00:00 = 540 s. The last track gets duration 0 because nothing follows it.
TEST(ParserCue, UnArchivoConRemPregapsYFinesDeLineaCrlf) {
    CarpetaTemporal dir;
    audio_falso(dir / "CDImage.flac");
    const std::string texto =
        "REM GENRE \"Rock Progresivo\"\r\n"
        "REM DATE 1999\r\n"
        "REM COMMENT \"ExactAudioCopy v1.6\"\r\n"
        "CATALOG 0000000000000\r\n"
        "PERFORMER \"Los Tres Amigos\"\r\n"
        "TITLE \"En Vivo\"\r\n"
        "FILE \"CDImage.wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n"
        "    TITLE \"Apertura\"\r\n"
        "    PERFORMER \"Invitado\"\r\n"
        "    FLAGS DCP\r\n"
        "    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n"
        "    INDEX 00 04:29:00\r\n"
        "    INDEX 01 04:31:37\r\n"
        "  TRACK 03 AUDIO\r\n"
        "    TITLE Final\r\n"
        "    PREGAP 00:02:00\r\n"
        "    INDEX 01 09:00:00\r\n";
    auto h = hoja(dir, texto);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->titulo, "En Vivo");
    EXPECT_EQ(h->artista, "Los Tres Amigos");
    EXPECT_EQ(h->genero, "Rock Progresivo");
    EXPECT_EQ(h->anio, 1999);
    ASSERT_TRUE(h->archivo);
    EXPECT_EQ(*h->archivo, dir / "CDImage.flac");  // .wav ausente: se toma la misma imagen en FLAC
    ASSERT_EQ(h->pistas.size(), 3u);

    const auto& p1 = h->pistas[0];
    EXPECT_EQ(p1.numero, 1u);
    EXPECT_EQ(p1.titulo, "Apertura");
    EXPECT_EQ(p1.artista, "Invitado");
    EXPECT_EQ(p1.archivo, dir / "CDImage.flac");
    EXPECT_DOUBLE_EQ(p1.inicio, 0.0);
    EXPECT_NEAR(p1.duracion, 271.49333333, 1e-6);

    const auto& p2 = h->pistas[1];
    // An untitled track gets "Pista NN" and inherits the sheet's PERFORMER.
    EXPECT_EQ(p2.titulo, "Pista 02");
    EXPECT_EQ(p2.artista, "Los Tres Amigos");
    EXPECT_NEAR(p2.inicio, 4 * 60 + 31 + 37.0 / 75.0, 1e-9);  // sólo cuenta INDEX 01

    const auto& p3 = h->pistas[2];
    EXPECT_EQ(p3.titulo, "Final");
    EXPECT_DOUBLE_EQ(p3.inicio, 540.0);
    EXPECT_DOUBLE_EQ(p3.duracion, 0.0);
}

// Track n starts at minute n-1, so every track except the last lasts 60 s; pistas[97] is track 98,
// which runs from 97:00 to 98:00.
TEST(ParserCue, SinTitulosConComandosEnMinusculasY99Pistas) {
    CarpetaTemporal dir;
    std::string texto = "file \"imagen.wav\" WAVE\n";
    for (int n = 1; n <= 99; ++n) {
        texto += fmt::format("  track {:02} audio\n    index 01 {:02}:00:00\n", n, n - 1);
    }
    auto h = hoja(dir, texto);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->titulo, "Álbum Desconocido");
    EXPECT_EQ(h->artista, "Artista Desconocido");
    ASSERT_EQ(h->pistas.size(), 99u);
    EXPECT_EQ(h->pistas[0].titulo, "Pista 01");
    EXPECT_EQ(h->pistas[98].titulo, "Pista 99");
    EXPECT_EQ(h->pistas[98].numero, 99u);
    EXPECT_EQ(h->pistas[0].artista, "");  // el valor por omisión no se copia a las pistas
    EXPECT_DOUBLE_EQ(h->pistas[97].duracion, 60.0);
    EXPECT_EQ(h->pistas[0].archivo, dir / "imagen.wav");  // nada existe: el nombre tal cual
    // Numbers are padded to at least two digits, and three-digit numbers are not truncated.
    EXPECT_EQ(titulo_pista_cue(105), "Pista 105");

    // Lowercase commands and unquoted values are accepted both at sheet level and inside a track.
    auto minus = hoja(dir, "rem genre jazz\ntitle \"Uno\"\nperformer Dos\nfile x.wav wave\ntrack 1 audio\n"
                           "title \"T\"\nperformer \"P\"\n");
    ASSERT_TRUE(minus);
    EXPECT_EQ(minus->genero, "jazz");
    EXPECT_EQ(minus->titulo, "Uno");
    EXPECT_EQ(minus->artista, "Dos");
    EXPECT_EQ(minus->pistas.at(0).titulo, "T");
    EXPECT_EQ(minus->pistas.at(0).artista, "P");
}

// Each case hands the parse result to its own check. Sheet TITLE keeps the first value while REM
// keeps the last. A track number that cannot be read drops that track, and its TITLE/PERFORMER
// then land on the sheet. Numbers beyond u32 are dropped, while "+7" is read as 7.
TEST(ParserCue, TablaDeCasosDeLaHoja) {
    struct Caso {
        const char* que;
        std::string texto;
        std::function<void(const std::optional<HojaCue>&)> comprobar;
    };
    const std::vector<Caso> casos = {
        {"REM DATE con mes no es año", "REM DATE 1999-05\nFILE a.wav WAVE\nTRACK 1 AUDIO\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_FALSE(h->anio); }},
        {"REM YEAR entre comillas con signo", "REM YEAR \"-5\"\nFILE a.wav WAVE\nTRACK 1 AUDIO\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_EQ(h->anio, -5); }},
        {"REM GENRE vacío cuenta", "REM GENRE \"\"\nFILE a.wav WAVE\nTRACK 1 AUDIO\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_EQ(h->genero, ""); }},
        {"el último REM gana", "REM GENRE A\nREM GENRE B\nREM DATE 2001\nREM DATE 2003\nFILE a.wav\nTRACK 1 AUDIO\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_EQ(h->genero, "B"); EXPECT_EQ(h->anio, 2003); }},
        {"sin FILE no hay hoja", "TITLE X\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         [](auto& h) { EXPECT_FALSE(h); }},
        {"sin TRACK no hay hoja", "FILE a.wav WAVE\nTITLE X\n", [](auto& h) { EXPECT_FALSE(h); }},
        {"hoja vacía", "", [](auto& h) { EXPECT_FALSE(h); }},
        {"número A1: la pista cae y sus nombres van a la hoja",
         "FILE a.wav WAVE\nTRACK A1 AUDIO\nTITLE \"Suelto\"\nPERFORMER \"Quien\"\nTRACK 2 AUDIO\nTITLE Dos\n",
         [](auto& h) {
             ASSERT_TRUE(h);
             EXPECT_EQ(h->titulo, "Suelto");
             EXPECT_EQ(h->artista, "Quien");
             ASSERT_EQ(h->pistas.size(), 1u);
             EXPECT_EQ(h->pistas[0].numero, 2u);
         }},
        {"TRACK sin número es la 1", "FILE a.wav\nTRACK\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_EQ(h->pistas.at(0).numero, 1u); }},
        {"TITLE de la hoja: el primero", "TITLE Uno\nTITLE Dos\nFILE a.wav\nTRACK 1 AUDIO\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_EQ(h->titulo, "Uno"); }},
        {"INDEX 01 repetido: el último", "FILE a.wav\nTRACK 1 AUDIO\nINDEX 01 00:01:00\nINDEX 1 00:02:00\nINDEX 02 00:09:00\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_DOUBLE_EQ(h->pistas.at(0).inicio, 2.0); }},
        {"inicios decrecientes dan duración 0", "FILE a.wav\nTRACK 1 AUDIO\nINDEX 01 01:00:00\nTRACK 2 AUDIO\nINDEX 01 00:30:00\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_DOUBLE_EQ(h->pistas.at(0).duracion, 0.0); }},
        {"comillas repetidas y espacios Unicode", "TITLE  \"\"\u00A0Hola\u3000\"\"\nFILE a.wav\nTRACK\u20031 AUDIO\n",
         [](auto& h) { ASSERT_TRUE(h); EXPECT_EQ(h->titulo, "Hola"); EXPECT_EQ(h->pistas.size(), 1u); }},
        {"número fuera de u32", "FILE a.wav\nTRACK 4294967296 AUDIO\nTRACK +7 AUDIO\n",
         [](auto& h) { ASSERT_TRUE(h); ASSERT_EQ(h->pistas.size(), 1u); EXPECT_EQ(h->pistas[0].numero, 7u); }},
    };
    CarpetaTemporal dir;
    for (const auto& caso : casos) {
        // Labels any failure inside the lambda with the case name, since every case writes the
        // same a.cue.
        SCOPED_TRACE(caso.que);
        caso.comprobar(hoja(dir, caso.texto));
    }
}

// The same sheet in UTF-8, UTF-8 with BOM, with CRLF, and ISO-8859-1 must all give identical text.
// The last case mixes encodings within one file, so decoding is decided per line.
TEST(ParserCue, CodificacionesYMarcaDeOrden) {
    CarpetaTemporal dir;
    const std::string cuerpo_utf8 = "PERFORMER \"Niño\"\nTITLE \"Canción\"\nFILE \"Año.wav\" WAVE\nTRACK 01 AUDIO\n"
                                    "TITLE \"Corazón\"\nINDEX 01 00:00:00\n";
    const std::string cuerpo_latin1 = "PERFORMER \"Ni\xF1o\"\nTITLE \"Canci\xF3n\"\nFILE \"A\xF1o.wav\" WAVE\n"
                                      "TRACK 01 AUDIO\nTITLE \"Coraz\xF3n\"\nINDEX 01 00:00:00\n";
    struct Caso {
        const char* que;
        std::string bytes;
    };
    const std::vector<Caso> casos = {
        {"UTF-8", cuerpo_utf8},
        {"UTF-8 con BOM", "\xEF\xBB\xBF" + cuerpo_utf8},
        {"UTF-8 con BOM y CRLF", "\xEF\xBB\xBFPERFORMER \"Niño\"\r\nTITLE \"Canción\"\r\nFILE \"Año.wav\" WAVE\r\n"
                                 "TRACK 01 AUDIO\r\nTITLE \"Corazón\"\r\nINDEX 01 00:00:00\r\n"},
        {"ISO-8859-1", cuerpo_latin1},
        // Un solo byte de 8 bits en una hoja con BOM: esa línea se lee en
        // ISO-8859-1 y la primera no pierde nada.
        {"UTF-8 con BOM y un byte de ISO-8859-1", "\xEF\xBB\xBFPERFORMER \"Niño\"\nTITLE \"Canción\"\n"
                                                  "FILE \"Año.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Coraz\xF3n\"\n"
                                                  "INDEX 01 00:00:00\n"},
    };
    // The audio file name itself has non-ASCII letters, so FILE only resolves to it if the name
    // was decoded correctly in every case.
    audio_falso(dir / "Año.wav");
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        auto h = hoja(dir, caso.bytes);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->artista, "Niño");
        EXPECT_EQ(h->titulo, "Canción");
        ASSERT_EQ(h->pistas.size(), 1u);
        EXPECT_EQ(h->pistas[0].titulo, "Corazón");
        EXPECT_EQ(h->pistas[0].archivo, dir / "Año.wav");

        // The same bytes go through the light folder reader, which must agree on performer, album
        // and track title.
        escribir_archivo(dir / "carpeta" / "hoja.cue", caso.bytes);
        auto info = leer_cue_de_carpeta(dir / "carpeta");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->artista, "Niño");
        EXPECT_EQ(info->album, "Canción");
        ASSERT_EQ(info->pistas.size(), 1u);
        EXPECT_EQ(info->pistas[0].titulo, "Corazón");
    }
}

// A track's duration is measured only against the next track in the same file: track 1 gets 0, and
// track 2 runs 0 to 2:00 = 120 s inside 02.flac. The sheet's own archivo is the last FILE seen.
TEST(ParserCue, VariosArchivosCadaPistaConElSuyo) {
    CarpetaTemporal dir;
    for (const char* n : {"01.flac", "02.flac", "03.flac"}) audio_falso(dir / n);
    // Disposición clásica: cada FILE antes de su TRACK.
    auto h = hoja(dir,
                  "FILE \"01.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                  "FILE \"02.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                  "  TRACK 03 AUDIO\n    INDEX 01 02:00:00\n");
    ASSERT_TRUE(h);
    ASSERT_EQ(h->pistas.size(), 3u);
    EXPECT_EQ(h->pistas[0].archivo, dir / "01.flac");
    EXPECT_EQ(h->pistas[1].archivo, dir / "02.flac");
    EXPECT_EQ(h->pistas[2].archivo, dir / "02.flac");
    EXPECT_DOUBLE_EQ(h->pistas[0].duracion, 0.0);  // su archivo termina; no se resta entre archivos
    EXPECT_DOUBLE_EQ(h->pistas[1].duracion, 120.0);
    EXPECT_DOUBLE_EQ(h->pistas[2].inicio, 120.0);
    EXPECT_EQ(*h->archivo, dir / "02.flac");

    // Pregap al final del archivo anterior: la pista va con el archivo de su INDEX 01.
    auto eac = hoja(dir,
                    "FILE \"01.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    INDEX 00 03:58:40\n"
                    "FILE \"02.flac\" WAVE\n    INDEX 01 00:00:00\n"
                    "  TRACK 03 AUDIO\n    INDEX 00 04:10:00\n"
                    "FILE \"03.flac\" WAVE\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(eac);
    ASSERT_EQ(eac->pistas.size(), 3u);
    EXPECT_EQ(eac->pistas[0].archivo, dir / "01.flac");
    EXPECT_EQ(eac->pistas[1].archivo, dir / "02.flac");
    EXPECT_EQ(eac->pistas[2].archivo, dir / "03.flac");
    for (const auto& p : eac->pistas) {
        EXPECT_DOUBLE_EQ(p.inicio, 0.0);
        EXPECT_DOUBLE_EQ(p.duracion, 0.0);
    }
}

// Resolution tries the exact name, then another extension and case-blind matches, and accepts
// backslash separators. An unmatched but contained name is returned joined to the folder. Parent
// escapes, absolute paths, drive-letter paths and the empty name all give nullopt.
TEST(ParserCue, ResolucionDelArchivoDentroDeSuCarpeta) {
    CarpetaTemporal dir;
    const fs::path album = dir / "album";
    audio_falso(album / "CDImage.flac");
    audio_falso(album / "CD1" / "disco.flac");
    audio_falso(album / "Otra Mayus.WAV");
    audio_falso(dir / "fuera.flac");

    struct Caso {
        std::string nombre;
        std::optional<fs::path> esperado;
    };
    const std::vector<Caso> casos = {
        {"CDImage.flac", album / "CDImage.flac"},
        {"CDImage.wav", album / "CDImage.flac"},          // otra extensión
        {"cdimage.FLAC", album / "CDImage.flac"},         // sin mirar mayúsculas
        {"otra mayus.wav", album / "Otra Mayus.WAV"},
        {"CD1\\disco.flac", album / "CD1" / "disco.flac"},  // separador de Windows
        {"CD1/disco.wav", album / "CD1" / "disco.flac"},
        {"nada.wav", album / "nada.wav"},                 // nada encaja: el nombre tal cual
        {"../fuera.flac", std::nullopt},
        {"CD1/../../fuera.flac", std::nullopt},
        {"..\\fuera.flac", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {(dir / "fuera.flac").string(), std::nullopt},
        {"C:\\Rips\\CDImage.wav", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(resolver_archivo_cue(album, caso.nombre), caso.esperado) << caso.nombre;
    }

    // Una hoja que apunta fuera de su carpeta no produce pistas.
    escribir_archivo(album / "malo.cue", "FILE \"../fuera.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    // The only FILE is rejected, so no track has a file and no sheet is returned.
    EXPECT_FALSE(parsear_cue(album / "malo.cue"));
    // Un FILE rechazado tras uno bueno no deja las pistas siguientes en el anterior.
    escribir_archivo(album / "mixto.cue", "FILE CDImage.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                          "FILE \"/etc/passwd\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    // Track 2 follows the rejected FILE and is dropped instead of inheriting CDImage.flac. The
    // sheet's archivo is empty because the last FILE was the rejected one.
    auto mixto = parsear_cue(album / "mixto.cue");
    ASSERT_TRUE(mixto);
    ASSERT_EQ(mixto->pistas.size(), 1u);
    EXPECT_EQ(mixto->pistas[0].numero, 1u);
    EXPECT_FALSE(mixto->archivo);
}

// None of Disco.* exists, so the folder's own audio is used: the 600 MiB .ape is expected over the
// 2 MiB .mp3, and the larger .txt is not chosen.
TEST(ParserCue, ImagenGrandeDeLaCarpetaCuandoFaltaElNombre) {
    CarpetaTemporal dir;
    audio_falso(dir / "Imagen.ape", 600ull * 1024 * 1024);
    audio_falso(dir / "Muestra.mp3", 2ull * 1024 * 1024);
    audio_falso(dir / "Enorme.txt", 50ull * 1024 * 1024);
    auto h = hoja(dir, "FILE \"Disco.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h->archivo, dir / "Imagen.ape");
    EXPECT_EQ(h->pistas.at(0).archivo, dir / "Imagen.ape");
}

// Three parts are minutes:seconds:frames at 75 frames per second, so 03:25:50 = 180 + 25 + 50/75.
// Two parts are minutes:seconds, and one or four parts give 0. A part that cannot be read counts
// as 0 ("xx:10" gives 10). Parts are read as decimals ("1.5:0" gives 90, "1e1:0" gives 600), but
// not as hex.
TEST(ParserCue, TiempoCue) {
    struct Caso {
        const char* texto;
        double esperado;
    };
    const std::vector<Caso> casos = {
        {"03:25:50", 205.0 + 50.0 / 75.0},
        {"1:02", 62.0},
        {"62", 0.0},
        {"", 0.0},
        {"1:2:3:4", 0.0},
        {"xx:10", 10.0},
        {"1.5:0", 90.0},
        {" 1:00", 0.0},  // las partes no se recortan
        {"+2:+3", 123.0},
        {"00:00:75", 1.0},
        {"1e1:0", 600.0},
        {"0x10:00", 0.0},
    };
    for (const auto& c : casos) {
        EXPECT_NEAR(parsear_tiempo_cue(c.texto), c.esperado, 1e-9) << c.texto;
    }
    // A minutes value too large for a double yields infinity rather than an error or 0.
    EXPECT_TRUE(std::isinf(parsear_tiempo_cue("1e400:00")));
}

// The folder reader takes sheets by name and matches the .cue extension regardless of case, so
// b.CUE is used and c.txt is ignored. b.CUE has no FILE and is still accepted. Track 02 has no
// title and "x" is not a number, so only 1 and 3 remain, and track 3 does not inherit the sheet
// performer.
TEST(ParserCue, LecturaLigeraDeLaCarpeta) {
    CarpetaTemporal dir;
    // La primera (por nombre) no aporta nada: ni intérprete, ni título, ni pista completa.
    escribir_archivo(dir / "a.cue", "FILE x.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 0 AUDIO\nTITLE Cero\n");
    escribir_archivo(dir / "b.CUE", "performer \"Banda\"\nTITLE Disco\nTRACK 01 AUDIO\n  TITLE \"Uno\"\n"
                                    "  PERFORMER Otro\nTRACK 02 AUDIO\nTRACK x AUDIO\n  TITLE Equis\n"
                                    "TRACK 03 AUDIO\n  TITLE Tres\n");
    escribir_archivo(dir / "c.txt", "PERFORMER Nadie\n");
    auto info = leer_cue_de_carpeta(dir.ruta());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->artista, "Banda");
    EXPECT_EQ(info->album, "Disco");
    ASSERT_EQ(info->pistas.size(), 2u);
    EXPECT_EQ(info->pistas[0].numero, 1u);
    EXPECT_EQ(info->pistas[0].titulo, "Uno");
    EXPECT_EQ(info->pistas[0].artista, "Otro");
    EXPECT_EQ(info->pistas[1].numero, 3u);
    EXPECT_EQ(info->pistas[1].artista, "");

    // An empty folder, a missing folder and a sheet with only REM lines all yield nothing.
    CarpetaTemporal vacia;
    EXPECT_FALSE(leer_cue_de_carpeta(vacia.ruta()));
    EXPECT_FALSE(leer_cue_de_carpeta(vacia / "no_existe"));
    escribir_archivo(vacia / "solo.cue", "REM nada\n");
    EXPECT_FALSE(leer_cue_de_carpeta(vacia.ruta()));
}

TEST(ParserCue, UnaHojaDesmesuradaNoSeCarga) {
    CarpetaTemporal dir;
    const std::string hoja_valida = "TITLE Grande\nFILE a.wav\nTRACK 1 AUDIO\n";
    escribir_archivo(dir / "grande.cue", hoja_valida);
    // A sparse 17 MiB file is refused by both readers; shrinking it back to the valid text makes
    // both accept it, so size alone decided the rejection.
    fs::resize_file(dir / "grande.cue", 17ull * 1024 * 1024);  // relleno de ceros sin escribirlo
    EXPECT_FALSE(parsear_cue(dir / "grande.cue"));
    EXPECT_FALSE(leer_cue_de_carpeta(dir.ruta()));
    fs::resize_file(dir / "grande.cue", hoja_valida.size());
    EXPECT_TRUE(parsear_cue(dir / "grande.cue"));
    EXPECT_TRUE(leer_cue_de_carpeta(dir.ruta()));
}

// Virtual paths append "#cue_" plus a number padded to two digits. archivo_de_ruta_virtual cuts at
// the first marker, so "/a#cue_x/b.flac#cue_02" gives "/a".
TEST(ParserCue, RutaVirtual) {
    EXPECT_EQ(ruta_virtual_cue("/música/Álbum/CDImage.flac", 7), "/música/Álbum/CDImage.flac#cue_07");
    EXPECT_EQ(ruta_virtual_cue("/a.flac", 105), "/a.flac#cue_105");
    EXPECT_TRUE(es_ruta_virtual_cue("/a.flac#cue_01"));
    EXPECT_FALSE(es_ruta_virtual_cue("/a.flac"));
    EXPECT_EQ(archivo_de_ruta_virtual("/a#cue_x/b.flac#cue_02"), "/a");
    EXPECT_EQ(archivo_de_ruta_virtual("/a.flac"), "/a.flac");
}

// Only checks that nothing crashes and that any sheet produced has tracks; for prefixes, durations
// must also be non-negative. The fixed seed makes each run repeat the same inputs.
TEST(ParserCue, EntradaAleatoriaOTruncadaNoRompeNada) {
    CarpetaTemporal dir;
    audio_falso(dir / "imagen.flac");
    const std::string valida =
        "\xEF\xBB\xBFREM GENRE Rock\r\nREM DATE 2001\r\nPERFORMER \"Ñandú\"\r\nTITLE \"Álbum\"\r\n"
        "FILE \"imagen.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"Uno\"\r\n    INDEX 00 00:00:00\r\n"
        "    INDEX 01 00:00:32\r\n  TRACK 02 AUDIO\r\n    INDEX 01 03:12:70\r\n"
        "FILE \"otra.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    const std::string alfabeto = "REMFILTRACKINDEXTITLEPERFO \"\t\r\n:0123456789.-+#\xC3\xB1\xF1\xEF\xBB\xBF\x00/..\\";

    std::mt19937 azar(20240611);
    // Cada corte de la hoja válida.
    for (std::size_t n = 0; n <= valida.size(); ++n) {
        auto h = hoja(dir, valida.substr(0, n));
        if (h) {
            EXPECT_FALSE(h->pistas.empty());
            for (const auto& p : h->pistas) EXPECT_GE(p.duracion, 0.0);
        }
        escribir_archivo(dir / "sub" / "x.cue", valida.substr(0, n));
        (void)leer_cue_de_carpeta(dir / "sub");
    }
    // Mutaciones y ruido.
    for (int i = 0; i < 400; ++i) {
        std::string t = valida;
        // Each round applies 1 to 20 random inserts, deletions of up to 8 bytes, or byte
        // overwrites.
        const int cambios = 1 + static_cast<int>(azar() % 20);
        for (int k = 0; k < cambios; ++k) {
            // The position may equal the size so inserts can append. Erase and overwrite are
            // skipped there to stay in range.
            const std::size_t pos = azar() % (t.size() + 1);
            switch (azar() % 3) {
                case 0: t.insert(pos, 1, alfabeto[azar() % alfabeto.size()]); break;
                case 1: if (pos < t.size()) t.erase(pos, 1 + azar() % 8); break;
                default: if (pos < t.size()) t[pos] = static_cast<char>(azar() & 0xFF); break;
            }
        }
        auto h = hoja(dir, t);
        if (h) {
            EXPECT_FALSE(h->pistas.empty());
        }
        escribir_archivo(dir / "sub" / "x.cue", t);
        (void)leer_cue_de_carpeta(dir / "sub");

        // Pure noise of up to 599 bytes; its first 24 bytes are also fed to the time parser.
        std::string ruido(azar() % 600, '\0');
        for (char& c : ruido) c = static_cast<char>(azar() & 0xFF);
        (void)hoja(dir, ruido);
        (void)parsear_tiempo_cue(ruido.substr(0, 24));
    }
}

}  // namespace
}  // namespace ridazer
