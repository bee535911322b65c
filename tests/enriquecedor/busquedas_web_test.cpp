// Las búsquedas web del enriquecedor contra un servidor de mentira del bucle
// local: rutas, consultas y User-Agent que llegan, lectura estricta de las
// respuestas y los textos que arman las consultas.
#include <gtest/gtest.h>

#include "apoyo/servidor_stub_http.h"
#include "enriquecedor/busquedas_web.h"
#include "enriquecedor/lrclib.h"

namespace ridazer::enriquecedor {
namespace {

using pruebas::RespuestaStub;
using pruebas::ServidorStubHttp;

// Points every service base at the local server. English Wikipedia gets an extra /en prefix, so a
// handler can tell the two languages apart by path. The contact field reappears in the identifying
// User-Agent checked below.
DireccionesWeb hacia(const ServidorStubHttp& stub) {
    DireccionesWeb d;
    for (std::string* s : {&d.lrclib, &d.letras_texto, &d.traductor, &d.itunes, &d.deezer, &d.musicbrainz,
                           &d.coverart, &d.wikipedia_es, &d.wikipedia_en})
        *s = stub.base();
    d.wikipedia_en = stub.base() + "/en";
    d.contacto = "pruebas@ridazer.test";
    return d;
}

TEST(TextosConsulta, EscaparArtistaYTitulo) {
    EXPECT_EQ(escapar_consulta("a b+c&d\"e?f#g"), "a%20b%2Bc%26d%22e%3Ff%23g");
    EXPECT_EQ(escapar_consulta("100% AC/DC: ñ"), "100%25%20AC/DC:%20ñ");  // "%" primero; "/" y ":" se quedan
    // Non-ASCII bytes pass through escapar_consulta untouched, while escapar_para_direccion
    // percent-encodes them ('ñ' becomes %C3%B1) along with space, '<' and '>'.
    EXPECT_EQ(escapar_para_direccion("ñ <b>"), "%C3%B1%20%3Cb%3E");

    // artista_principal keeps the text before the first ',' or " & " and trims spaces. "feat." is
    // not a separator here, and a blank credit gives an empty name.
    const std::pair<std::string_view, std::string_view> artistas[] = {
        {"A, B & C", "A"}, {"X & Y", "X"}, {"   ", ""}, {"A feat. B", "A feat. B"}, {"  Solo  ", "Solo"}};
    for (auto [credito, esperado] : artistas) EXPECT_EQ(artista_principal(credito), esperado) << credito;

    // The cases pin down order-dependent behaviour. "(Vol. 1)" followed by another group is
    // removed but kept when it is last. A disc marker is cut together with everything after it
    // when written as "Disc N" or joined as "-CDN", but "CD3" after a space stays.
    const std::pair<std::string_view, std::string_view> titulos[] = {
        {"Canciones del Sur (Remastered 2009)", "Canciones del Sur"},
        {"Live (Deluxe Edition) [Disc 2]", "Live"},
        {"Greatest Hits (Vol. 1) (Bonus)", "Greatest Hits (Bonus)"},
        {"Greatest Hits (Bonus) (Vol. 1)", "Greatest Hits (Bonus) (Vol. 1)"},
        {"Album-CD2", "Album"},
        {"Album - Disc 1", "Album -"},
        {"Disc 1", ""},
        {"Collection Disc 10", "Collection"},
        {"Album CD3", "Album CD3"},
        {"ÀÉÎ Álbum DISC 2 extra", "ÀÉÎ Álbum"},  // las minúsculas Unicode no mueven el corte
        {"Ⱥ Ⱥ disc1", "Ⱥ Ⱥ"},  // minúscula más larga que su mayúscula
    };
    for (auto [titulo, esperado] : titulos) EXPECT_EQ(limpiar_titulo_busqueda(titulo), esperado) << titulo;
}

// One server answers all three cover lookups. responder swaps the canned reply before each call,
// and peticiones keeps every request, so query strings and headers can be checked afterwards.
TEST(BusquedasPortada, ITunesDeezerYMusicBrainz) {
    ServidorStubHttp stub;
    const DireccionesWeb d = hacia(stub);
    struct Caso {
        std::string cuerpo;
        std::optional<std::string> portada;
    };
    // Only a strict parse counts. resultCount must be a positive integer without a fraction and
    // appear once, the first result must carry a string artworkUrl100, and no text may follow the
    // JSON. The 100x100 size in the address is rewritten to 600x600.
    const Caso itunes[] = {
        {R"({"resultCount":1,"results":[{"artworkUrl100":"http://x/100x100bb.jpg"}]})", "http://x/600x600bb.jpg"},
        {R"({"resultCount":0,"results":[{"artworkUrl100":"http://x/a.jpg"}]})", std::nullopt},
        {R"({"resultCount":2,"results":[{"otro":1},{"artworkUrl100":"http://x/a.jpg"}]})", std::nullopt},
        {R"({"resultCount":1,"resultCount":1,"results":[{"artworkUrl100":"a"}]})", std::nullopt},  // repetida
        {R"({"resultCount":-1,"results":[{"artworkUrl100":"a"}]})", std::nullopt},
        {R"({"resultCount":1.0,"results":[{"artworkUrl100":"a"}]})", std::nullopt},
        {R"({"resultCount":1,"results":[{"artworkUrl100":5}]})", std::nullopt},
        {R"({"resultCount":1,"results":[{"artworkUrl100":"a","x":1,"x":2}]})", "a"},  // ajena repetida: se salta
        {R"({"resultCount":1,"results":[{"artworkUrl100":"a"}]} basura)", std::nullopt},
    };
    for (const auto& c : itunes) {
        stub.responder(200, c.cuerpo);
        EXPECT_EQ(buscar_portada_itunes("Los Á", "Sur & Norte", d), c.portada) << c.cuerpo;
    }
    // Artist and album are joined with a space and escaped as one term, and this lookup sends the
    // browser User-Agent.
    EXPECT_EQ(ServidorStubHttp::objetivo(stub.peticiones().front()),
              "/search?term=Los%20%C3%81%20Sur%20%26%20Norte&entity=album&limit=1");
    EXPECT_EQ(ServidorStubHttp::cabecera(stub.peticiones().front(), "User-Agent"), AGENTE_NAVEGADOR);

    // An empty cover_big in the first entry is returned as an empty string, not nullopt, and the
    // second entry is not consulted. An empty data array gives nullopt.
    stub.responder(200, R"({"data":[{"cover_big":""},{"cover_big":"b"}]})");
    EXPECT_EQ(buscar_portada_deezer("A", "B", d), "");
    stub.responder(200, R"({"data":[]})");
    EXPECT_EQ(buscar_portada_deezer("A", "B", d), std::nullopt);
    EXPECT_EQ(ServidorStubHttp::objetivo(stub.peticiones().back()), "/search/album?q=A%20B&limit=1");

    // No image is fetched here. The address is built from the first id under the coverart base,
    // and the artist's double quote is percent-encoded inside the quoted field. This request
    // carries the identifying User-Agent, not the browser one.
    stub.responder(200, R"({"release-groups":[{"id":"abc-1"},{"id":"d"}]})");
    EXPECT_EQ(buscar_portada_musicbrainz("A\"", "B", d), stub.base() + "/release-group/abc-1/front-500");
    const std::string pet = stub.peticiones().back();
    EXPECT_EQ(ServidorStubHttp::objetivo(pet),
              "/ws/2/release-group?query=artist:%22A%22%22%20AND%20releasegroup:%22B%22&fmt=json");
    EXPECT_EQ(ServidorStubHttp::cabecera(pet, "User-Agent"), "RaZoderezAvireradav/1.0 (pruebas@ridazer.test)");
    // A missing id in any entry, a null id or an empty list gives nullopt, even when the first
    // entry has a valid id.
    for (const char* sin_id : {R"({"release-groups":[{"id":"a"},{"title":"x"}]})",
                               R"({"release-groups":[{"id":null}]})", R"({"release-groups":[]})"}) {
        stub.responder(200, sin_id);
        EXPECT_EQ(buscar_portada_musicbrainz("A", "B", d), std::nullopt) << sin_id;
    }
    // A non-200 status rejects the body even though it would parse.
    stub.responder(503, R"({"resultCount":1,"results":[{"artworkUrl100":"a"}]})");
    EXPECT_EQ(buscar_portada_itunes("A", "B", d), std::nullopt);
}

// The Spanish summary has an empty extract, which counts as missing, so English is asked next.
// Both the extract and the thumbnail are taken from the English reply, not the Spanish thumbnail.
TEST(BusquedasPortada, ResumenWikipediaEspanolYDespuesIngles) {
    ServidorStubHttp stub;
    const DireccionesWeb d = hacia(stub);
    stub.responder_con([](const std::string& pet) {
        const bool ingles = ServidorStubHttp::objetivo(pet).starts_with("/en/");
        return RespuestaStub{200, ingles ? R"({"extract":"In English","thumbnail":{"source":"http://i/en.jpg"}})"
                                         : R"({"extract":"","thumbnail":{"source":"http://i/es.jpg"}})",
                             ""};
    });
    auto r = buscar_resumen_wikipedia("AC/DC", d);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->extracto, "In English");
    EXPECT_EQ(r->miniatura, "http://i/en.jpg");
    const auto objetivos = stub.objetivos();
    ASSERT_EQ(objetivos.size(), 2u);
    // The title is encoded as a single path segment, so '/' becomes %2F.
    EXPECT_EQ(objetivos[0], "/api/rest_v1/page/summary/AC%2FDC");
    EXPECT_EQ(objetivos[1], "/en/api/rest_v1/page/summary/AC%2FDC");

    // Clearing the handler lets the fixed reply from responder apply again.
    stub.responder_con({});
    stub.responder(200, R"({"extract":"En español"})");
    r = buscar_resumen_wikipedia("Sur (álbum)", d);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->extracto, "En español");
    EXPECT_FALSE(r->miniatura.has_value());
    EXPECT_EQ(stub.objetivos().size(), 3u);  // el inglés no se pregunta
    // Both languages get 404, so there is no summary.
    stub.responder(404, "{}");
    EXPECT_FALSE(buscar_resumen_wikipedia("Nada", d).has_value());
}

TEST(DescargaImagen, ErroresYRedirecciones) {
    ServidorStubHttp stub;
    // "/rN/M": redirige de N a N+1 hasta M, y allí contesta la imagen.
    stub.responder_con([](const std::string& pet) {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o == "/falta") return RespuestaStub{404, "no", ""};
        int n = 0, m = 0;
        std::sscanf(o.c_str(), "/r%d/%d", &n, &m);
        if (n < m) return RespuestaStub{302, "", "Location: /r" + std::to_string(n + 1) + "/" + std::to_string(m) + "\r\n"};
        return RespuestaStub{200, std::string("\x89PNG\0\x01", 6), ""};
    });
    // /r0/4 takes four redirects (0→1→2→3→4) through relative Location headers and succeeds, while
    // /r0/5 needs five and is refused. So four redirects is the most allowed.
    auto bien = descargar_bytes_url(stub.base() + "/r0/4");
    ASSERT_TRUE(bien.ok()) << bien.error();
    EXPECT_EQ(bien->size(), 6u);
    // The last request is the final hop, so the browser User-Agent is kept across redirects.
    EXPECT_EQ(ServidorStubHttp::cabecera(stub.peticiones().back(), "User-Agent"), AGENTE_NAVEGADOR);

    const auto quinta = descargar_bytes_url(stub.base() + "/r0/5");
    ASSERT_FALSE(quinta.ok());
    EXPECT_EQ(quinta.error(), "Error descargando imagen " + stub.base() + "/r0/5: demasiadas redirecciones");
    const auto falta = descargar_bytes_url(stub.base() + "/falta");
    ASSERT_FALSE(falta.ok());
    EXPECT_EQ(falta.error(), "Error descargando imagen " + stub.base() + "/falta: estado HTTP 404");
    // file: and ftp: addresses are refused. The error keeps the usual prefix naming the address,
    // but the reason is not pinned.
    for (const char* mala : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        const auto r = descargar_bytes_url(mala);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().starts_with(std::string("Error descargando imagen ") + mala + ": ")) << r.error();
    }
}

// A credit with commas yields each comma-separated name, with the part after " & " dropped. A
// credit without commas but with "feat." or "Ft." yields the whole credit first and then the name
// before the marker. An empty credit still yields one empty candidate.
TEST(LrcLib, CandidatosDeArtista) {
    using V = std::vector<std::string>;
    const std::pair<std::string_view, V> casos[] = {
        {"A & B", V{"A"}},
        {"A, B & C", V{"A", "B"}},
        {"A feat. B", V{"A feat. B", "A"}},
        {"A Ft. B", V{"A Ft. B", "A"}},
        {"A, B feat. C", V{"A", "B feat. C"}},
        {"", V{""}},
    };
    for (const auto& [credito, esperado] : casos) EXPECT_EQ(candidatos_artista_lrclib(credito), esperado) << credito;
}

// The handler gives 404 to get requests for artist A and lyric-less 200s to other gets. Any other
// path (the search) gets a list whose first entry has an empty synced lyric.
TEST(LrcLib, GetPorCandidatoYDespuesLaBusqueda) {
    ServidorStubHttp stub;
    const DireccionesWeb d = hacia(stub);
    stub.responder_con([](const std::string& pet) {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o.starts_with("/api/get?artist_name=A&")) return RespuestaStub{404, "{}", ""};
        if (o.starts_with("/api/get")) return RespuestaStub{200, R"({"plainLyrics":null,"syncedLyrics":null})", ""};
        return RespuestaStub{200, R"([{"plainLyrics":null,"syncedLyrics":""},{"plainLyrics":"otra"}])", ""};
    });
    // The title is cleaned first: the track number and "[Live]" are dropped, leaving "Intro". Each
    // artist candidate gets a get request in order, then one search uses the first candidate plus
    // the title.
    const auto r = buscar_letra_lrclib("A, B", "03 - Intro [Live]", d);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->letra_sincronizada, "");  // vacía cuenta como letra
    EXPECT_FALSE(r->letra_llana.has_value());
    const std::vector<std::string> esperados = {"/api/get?artist_name=A&track_name=Intro",
                                                "/api/get?artist_name=B&track_name=Intro", "/api/search?q=A%20Intro"};
    EXPECT_EQ(stub.objetivos(), esperados);
    // Every LRCLIB request carries the identifying User-Agent rather than the browser one.
    for (const auto& p : stub.peticiones())
        EXPECT_EQ(ServidorStubHttp::cabecera(p, "User-Agent"), "RaZoderezAvireradav/1.0 (pruebas@ridazer.test)");

    stub.responder_con({});
    // A get that finds lyrics ends the lookup, so the last request is that get, with an empty
    // artist_name.
    stub.responder(200, R"({"plainLyrics":"hola","syncedLyrics":"[00:01.00] hola"})");
    const auto acierto = buscar_letra_lrclib("", "x", d);
    ASSERT_TRUE(acierto.has_value());
    EXPECT_EQ(ServidorStubHttp::objetivo(stub.peticiones().back()), "/api/get?artist_name=&track_name=x");

    // La búsqueda sólo mira la primera entrada; una entrada ilegible estropea la lista.
    EXPECT_FALSE(leer_busqueda_lrclib(R"([{"plainLyrics":null},{"plainLyrics":"b"}])")->front().tiene_letra());
    EXPECT_FALSE(leer_busqueda_lrclib(R"([{"plainLyrics":"a"},{"plainLyrics":3}])").has_value());
    // A single object instead of an array is not a search result.
    EXPECT_FALSE(leer_busqueda_lrclib(R"({"plainLyrics":"a"})").has_value());
    // Duplicate keys make a get response unreadable, as duplicate resultCount does for iTunes.
    EXPECT_FALSE(leer_respuesta_lrclib(R"({"plainLyrics":"a","plainLyrics":"b"})").has_value());
}

}  // namespace
}  // namespace ridazer::enriquecedor
