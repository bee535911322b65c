// Registros del catálogo, etiqueta de formato, texto de duración y parámetros de texto.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "remoto/organo_catalogo_multimedia.h"
#include "remoto/organo_protocolo_http.h"
#include "comun/numeros_json.h"

namespace ridazer::remoto {
namespace {

// Checks the pure helpers behind the catalog responses: the format label built from a path's
// extension, sample rate and bit depth; the minutes:seconds duration text; the decoding of a query
// parameter from the request line; and the JSON text of track and album listings. Each test
// compares against literal expected output, which pins down key order, escaping, saturation and
// fallbacks. Edge cases include a missing extension, a leading-dot name, dots in folder names and
// bytes that are not UTF-8.
TEST(EtiquetaFormato, CasosDeLaTabla) {
    struct Caso {
        std::string_view ruta;
        std::uint32_t hz, bits;
        std::string_view esperado;
    };
    const Caso casos[] = {
        {"/m/x.dsf", 2822400, 1, "SACD DSD (1-bit)"},
        {"/m/x.Dff", 2822400, 1, "SACD DSD (1-bit)"},
        {"/m/sin_extension", 48000, 24, "FLAC 48kHz / 24-bit"},
        {"/m/x.wav", 192000, 24, "WAV 192kHz / 24-bit"},
        {"/m/x.flac", 44100, 16, "FLAC 44kHz / 16-bit"},
        {"/m/x.flac", 0, 16, "FLAC 0kHz / 16-bit"},
        {"/m/.oculto", 44100, 16, "FLAC 44kHz / 16-bit"},       // el único punto es el primero
        {"/m/disco.v2/pista", 96000, 24, "FLAC 96kHz / 24-bit"},  // el punto de la carpeta no cuenta
        {"/m/a.b.m4a", 44100, 16, "M4A 44kHz / 16-bit"},
        {"/m/x.\xff\xfe", 44100, 16, "FLAC 44kHz / 16-bit"},  // extensión que no es texto
    };
    // The path is streamed into the failure message, so a failing row names its own case.
    for (const auto& c : casos) EXPECT_EQ(etiqueta_formato(c.ruta, c.hz, c.bits), c.esperado) << c.ruta;
}

TEST(TextoDuracion, MinutosSinHorasYValoresRaros) {
    EXPECT_EQ(texto_duracion(0.0), "0:00");
    EXPECT_EQ(texto_duracion(59.9), "0:59");
    EXPECT_EQ(texto_duracion(60.0), "1:00");
    EXPECT_EQ(texto_duracion(75.0), "1:15");
    // 3725 s is 62 × 60 + 5, so hours are folded into the minute count rather than shown as a
    // separate field.
    EXPECT_EQ(texto_duracion(3725.0), "62:05");
    EXPECT_EQ(texto_duracion(-3.0), "0:00");
    EXPECT_EQ(texto_duracion(std::nan("")), "0:00");
    EXPECT_EQ(texto_duracion_acotada(std::nan("")), "0:00");
    // Fuera de rango: una satura en 2^64 - 1, la otra en 2^32 - 1.
    EXPECT_EQ(texto_duracion(1e30), "307445734561825860:15");
    EXPECT_EQ(texto_duracion(std::numeric_limits<double>::infinity()), "307445734561825860:15");
    // 2^32 - 1 = 4294967295 seconds splits into 71582788 minutes and 15 seconds.
    EXPECT_EQ(texto_duracion_acotada(1e30), "71582788:15");
}

TEST(TextoParametro, SoloLaLineaDePeticion) {
    const std::string con_cabeceras =
        "GET /api/interpretes HTTP/1.1\r\nHost: x\r\nAccept-Language: es-ES,es;q=0.9\r\n\r\n";
    // "q=" appears only inside the Accept-Language header, so finding nothing shows that header
    // lines are never searched.
    EXPECT_EQ(texto_parametro(con_cabeceras, "q="), std::nullopt);
    const std::string dos = "GET /api/caratula?artista=A&album=B HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(texto_parametro(dos, "artista="), "A");
    EXPECT_EQ(texto_parametro(dos, "album="), "B");
    // A parameter placed right after the '?' is found even when it is the only one.
    EXPECT_EQ(texto_parametro("GET /api/caratula?album=B HTTP/1.1\r\n\r\n", "album="), "B");
    EXPECT_EQ(texto_parametro("GET /api/caratula?album=Rock%20%26%20Roll HTTP/1.1\r\n\r\n", "album="),
              "Rock & Roll");
    // '+' decodes to a space, just as %20 and %26 decode to a space and '&' above.
    EXPECT_EQ(texto_parametro("GET /x?q=Los+Andes HTTP/1.1\r\n\r\n", "q="), "Los Andes");
    EXPECT_EQ(texto_parametro("GET /x?q= HTTP/1.1\r\n\r\n", "q="), "");
    // A malformed percent escape is kept as literal text instead of failing.
    EXPECT_EQ(texto_parametro("GET /x?q=%zz", "q="), "%zz");  // sin CR LF: la línea es todo el texto
    EXPECT_EQ(texto_parametro("GET /x HTTP/1.1\r\n\r\n", "album="), std::nullopt);
}

TEST(RegistrosCatalogo, PistasConClavesEnOrdenYTextosEscapados) {
    RespuestaPistas r;
    r.carpeta = "/home/usuario/Música";
    r.total = 1;
    // The fields are positional and follow the JSON key order checked below: id, title with a
    // quote and a newline, artist, album, duration, format, active, pista_id 17, favourite.
    r.pistas.push_back({0, "Di \"hola\"\n", "Artista", "Álbum", "3:05", "FLAC 44kHz / 16-bit", true, 17, false});
    EXPECT_EQ(texto_respuesta_pistas(r),
              R"({"carpeta":"/home/usuario/Música","total":1,"pistas":[{"id":0,"titulo":"Di \"hola\"\n",)"
              R"("artista":"Artista","album":"Álbum","duracion":"3:05","formato":"FLAC 44kHz / 16-bit",)"
              R"("activo":true,"pista_id":17,"favorito":false}]})");
    EXPECT_EQ(texto_respuesta_pistas({}), R"({"carpeta":"","total":0,"pistas":[]})");
    // An empty response must serialize byte for byte to RESPALDO_PISTAS, which keeps the fallback
    // constant in step with the serializer.
    EXPECT_EQ(texto_respuesta_pistas({}), RESPALDO_PISTAS);
}

TEST(RegistrosCatalogo, AlbumSinGeneroNiLetras) {
    RespuestaAlbumes r;
    r.total_albumes = 5;
    AlbumCatalogo a;
    a.id = "artista___disco";
    a.titulo = "Disco";
    a.artista = "Artista";
    a.historia = "Historia";
    PistaCatalogo p;
    p.id = 3;
    p.ruta_archivo = "/m/a\xff.flac";  // byte que no es texto: U+FFFD
    p.titulo = "T";
    p.duracion = "1:00";
    p.formato = "FLAC 44kHz / 16-bit";
    p.sample_rate = 44100;
    p.bits_per_sample = 16;
    a.pistas.push_back(p);
    p.letra_original = "la la";
    p.letra_espanol = "";
    a.pistas.push_back(p);
    r.albumes.push_back(a);
    const std::string texto = texto_respuesta_albumes(r);
    // ordered_json keeps the parsed key order, so the list built below reflects the serializer's
    // own order.
    auto j = nlohmann::ordered_json::parse(texto);
    const auto& album = j["albumes"][0];
    std::vector<std::string> claves;
    for (const auto& [k, v] : album.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "titulo", "artista", "genero", "anio", "caratula", "historia",
                                                "total_pistas", "pistas", "favorito"}));
    // genero and anio are never set on the album, and they are written as null rather than left
    // out.
    EXPECT_TRUE(album["genero"].is_null());
    EXPECT_TRUE(album["anio"].is_null());
    EXPECT_EQ(album["total_pistas"], 2);
    EXPECT_EQ(j["total_albumes"], 5);
    // The first track has no lyrics and omits both keys; the second has one set to an empty string
    // and still writes it, so empty and unset are told apart.
    EXPECT_FALSE(album["pistas"][0].contains("letra_original"));
    EXPECT_FALSE(album["pistas"][0].contains("letra_espanol"));
    EXPECT_EQ(album["pistas"][1]["letra_original"], "la la");
    EXPECT_EQ(album["pistas"][1]["letra_espanol"], "");
    EXPECT_EQ(album["pistas"][0]["ruta_archivo"], "/m/a\xEF\xBF\xBD.flac");
    // db_id repeats the track id 3.
    EXPECT_NE(texto.find(R"({"id":3,"db_id":3,"ruta_archivo":)"), std::string::npos);
    EXPECT_NE(texto.find(R"("sample_rate":44100,"bits_per_sample":16,"activo":false,"lrc_sincronizado":false,)"
                         R"("favorito":false})"),
              std::string::npos);
}

TEST(RegistrosCatalogo, ControlesComoEscapesUnicode) {
    std::string s;
    comun::escribir_texto_json(s, std::string_view("a\x01\x1f\\b\t", 6));
    EXPECT_EQ(s, R"("a\u0001\u001f\\b\t")");
}

}  // namespace
}  // namespace ridazer::remoto
