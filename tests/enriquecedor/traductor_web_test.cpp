// La petición al traductor web contra un traductor de mentira del bucle local:
// la dirección y la cabecera pedidas, las respuestas que no sirven, y una letra
// traducida por trozos de punta a punta.
#include <gtest/gtest.h>

#include "apoyo/servidor_stub_http.h"
#include "enriquecedor/traductor_web.h"
#include "musica/letras/texto_lrc.h"
#include "musica/letras/traduccion.h"

namespace ridazer::enriquecedor {
namespace {

using pruebas::ServidorStubHttp;

// Tests the web translator request and the lyric translation built on it, against a stub server on
// the local loop whose handler answers each request. The first test checks the query path, the
// User-Agent header, and which replies give no value. The second checks that a 13-line lyric is
// sent in chunks and comes back with all its lines. The last checks that an unreachable translator
// leaves the lyric with its time marks.
TEST(TraducirLetra, ContraElTraductorDelBucleLocal) {
    ServidorStubHttp stub;
    DireccionesWeb d;
    d.traductor = stub.base();
    stub.responder_con([](const std::string& pet) {
        // Devuelve el texto pedido, línea por línea, en dos fragmentos.
        const std::string q = ServidorStubHttp::objetivo(pet);
        // The stub tells the single word from the lyric by "%0A", the encoded newline that joins
        // lyric lines in the query.
        const bool corto = q.find("%0A") == std::string::npos;
        return pruebas::RespuestaStub{200, corto ? R"([[["Hola",null],["!",null]],null,"en"])"
                                                 : R"([[["Uno\n",1],[7],["Dos",1]],null])", ""};
    });
    const auto solicitar = [&](std::string_view t) { return solicitar_traduccion(t, d); };
    EXPECT_EQ(solicitar("Hello"), "Hola!");
    // Time marks are stripped before sending (the query is "One%0ATwo") and put back with one
    // space after each mark; the fragment [7], which has no text, adds nothing.
    EXPECT_EQ(musica::traducir_letra("[00:01.00] One\n[00:02.00]Two", solicitar), "[00:01.00] Uno\n[00:02.00] Dos");
    const auto peticiones = stub.peticiones();
    // Two requests: one for "Hello" and one for the whole two-line lyric.
    ASSERT_EQ(peticiones.size(), 2u);
    EXPECT_EQ(ServidorStubHttp::objetivo(peticiones[0]),
              "/translate_a/single?client=gtx&sl=auto&tl=es&dt=t&q=Hello");
    EXPECT_EQ(ServidorStubHttp::objetivo(peticiones[1]),
              "/translate_a/single?client=gtx&sl=auto&tl=es&dt=t&q=One%0ATwo");
    EXPECT_EQ(ServidorStubHttp::cabecera(peticiones[0], "User-Agent"), AGENTE_NAVEGADOR);

    // None of these bodies holds a non-blank translated string, so each call must yield no value.
    for (const char* malo : {"{}", "[1]", "[[]]", R"([[["  ",1]]])", "no json"}) {
        stub.responder_con({});
        stub.responder(200, malo);
        EXPECT_FALSE(solicitar("Hello").has_value()) << malo;
    }
    // A 500 status gives no value even with a well-formed body.
    stub.responder(500, R"([[["Hola",1]]])");
    EXPECT_FALSE(solicitar("Hello").has_value());
}

TEST(TraducirLetra, TreceLineasSonTresPeticionesAlTraductor) {
    ServidorStubHttp stub;
    DireccionesWeb d;
    d.traductor = stub.base();
    // Tantas líneas "x" como llegaron ("%0A" las separa).
    stub.responder_con([](const std::string& pet) {
        const std::string q = ServidorStubHttp::objetivo(pet);
        std::string texto = "x";
        // Each "%0A" adds one "x" line, so the reply has as many lines as the chunk sent.
        for (auto k = q.find("%0A"); k != std::string::npos; k = q.find("%0A", k + 1)) texto += "\\nx";
        return pruebas::RespuestaStub{200, "[[[\"" + texto + "\",null]]]", ""};
    });
    std::string letra;
    for (int i = 1; i <= 13; ++i) letra += "l" + std::to_string(i) + (i < 13 ? "\n" : "");
    const std::string r = musica::traducir_letra(letra, [&](std::string_view t) { return solicitar_traduccion(t, d); });
    EXPECT_EQ(musica::dividir_lineas_letra(r).size(), 13u);
    const auto objetivos = stub.objetivos();
    ASSERT_EQ(objetivos.size(), 3u);
    // The 13 lines go out as 6, 6 and 1.
    EXPECT_TRUE(objetivos[0].ends_with("q=l1%0Al2%0Al3%0Al4%0Al5%0Al6")) << objetivos[0];
    EXPECT_TRUE(objetivos[2].ends_with("q=l13")) << objetivos[2];
}

TEST(TraducirLetra, TraductorInalcanzableDejaLaLetraConSusMarcas) {
    DireccionesWeb d;
    d.traductor = "http://127.0.0.1:9";
    const auto solicitar = [&](std::string_view t) { return solicitar_traduccion(t, d); };
    // With every request failing, the mark gains one space and the second line loses its outer
    // spaces.
    EXPECT_EQ(musica::traducir_letra("[00:12.00]Hola\n  adiós  ", solicitar), "[00:12.00] Hola\nadiós");
}

}  // namespace
}  // namespace ridazer::enriquecedor
