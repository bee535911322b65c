// "/api/letra" y "/api/traducir_letra" de punta a punta: un gestor de verdad
// con su base temporal, el servidor HTTP del bucle local y cada servicio web
// (LRCLIB, letras en texto, traductor) en un servidor de mentira del bucle
// local, o en un puerto cerrado.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "apoyo/gestor_prueba.h"
#include "apoyo/servidor_stub_http.h"
#include "biblioteca/gestor_biblioteca.h"
#include "lib/ffmpeg_generador.h"
#include "musica/registros_analisis.h"
#include "remoto/ayudantes_http.h"
#include "remoto/organo_lirico_musical_letra.h"

namespace ridazer::remoto {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using pruebas::RespuestaStub;
using pruebas::ServidorStubHttp;

// Two timestamped lines, used as LRCLIB's synced lyrics.
constexpr std::string_view SINCRONIZADA = "[00:01.00] Hello there\n[00:04.50] General Kenobi";
// The exact key order expected in every /api/letra reply. ordered_json keeps the parsed order, so
// the check also compares order.
constexpr const char* CLAVES[] = {"encontrada", "sincronizada", "lrc",    "letra_original", "letra_espanol",
                                  "artista",    "titulo",       "bpm",    "tonalidad",      "compas",
                                  "es_instrumental", "acordes", "secciones"};

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// El traductor de mentira: "Hola" por cada línea pedida, las marcas las pone la ruta.
RespuestaStub traducir(const std::string& pet) {
    // Each "%0A" in the query is an encoded line break, so n breaks give n + 1 lines. For two
    // lines the text is "Hola\nHola" as a JSON escape inside the nested array.
    const std::string q = ServidorStubHttp::objetivo(pet);
    std::size_t lineas = 1;
    for (std::size_t k = q.find("%0A"); k != std::string::npos; k = q.find("%0A", k + 1)) ++lineas;
    std::string texto;
    for (std::size_t i = 0; i < lineas; ++i) texto += i ? "\\nHola" : "Hola";
    return {200, R"([[[")" + texto + R"(",null]]])", ""};
}

class RutasLetra : public ::testing::Test {
protected:
    // A manager on a temporary database, with the lyrics service aimed at the stub. The server
    // uses this fixture's track index and lyrics service.
    void SetUp() override {
        auto g = pruebas::gestor_en_carpeta(dir_.ruta());
        ASSERT_TRUE(g.ok()) << g.error();
        gestor_ = std::move(g).valor();
        musica_ = dir_.ruta() / "Musica";
        servicio_ = std::make_shared<ServicioLetras>();
        servicio_->gestor = gestor_;
        apuntar_a(stub_.base());
        EntradaServidorHttp e;
        e.puerto_base = 0;
        e.cola_comandos = mensajes::crear_cola_comandos();
        e.indice_pista = indice_;
        e.letras = servicio_;
        auto r = iniciar_servidor_http(std::move(e));
        ASSERT_TRUE(r.ok()) << r.error();
        puerto_ = r->puerto;
    }

    // All three services share one base, so a single stub answers them all and tells them apart by
    // target prefix. The contact set here shows up in the LRCLIB User-Agent.
    void apuntar_a(const std::string& base) {
        auto& d = servicio_->opciones.direcciones;
        d.lrclib = d.letras_texto = d.traductor = base;
        d.contacto = "pruebas@ridazer.test";
    }

    // Pistas del intérprete "I" (su título es el dado) en la carpeta de música.
    void pistas(const std::vector<pruebas::PistaPrueba>& p) {
        // The inner scope ends the database lock before the library cache is rebuilt from the same
        // access.
        auto acceso = gestor_->bloquear();
        {
            auto bd = acceso->base_datos->bloquear();
            ASSERT_TRUE(pruebas::insertar_pistas_prueba(*bd, p).ok());
        }
        biblioteca::reconstruir_cache_biblioteca(*acceso);
    }
    void sql(const std::string& s) {
        auto base = gestor_->bloquear()->base_datos;
        ASSERT_TRUE(base->bloquear()->conexion.ejecutar(s).ok()) << s;
    }
    // A missing row records a failure and returns a default row, so callers can go on comparing
    // fields.
    biblioteca::FilaPista fila(std::int64_t id) {
        auto base = gestor_->bloquear()->base_datos;
        auto f = biblioteca::pista_por_id(*base->bloquear(), id);
        EXPECT_TRUE(f.ok() && f.valor());
        return f.ok() && f.valor() ? *f.valor() : biblioteca::FilaPista{};
    }
    // Returns −1 when no row matches the id.
    std::int64_t enriquecido(std::int64_t id) {
        auto base = gestor_->bloquear()->base_datos;
        auto bd = base->bloquear();
        auto s = bd->conexion.preparar("SELECT enriquecido FROM pistas WHERE id = " + std::to_string(id));
        EXPECT_TRUE(s.ok());
        auto paso = s->paso();
        return paso.ok() && *paso ? s->entero(0) : -1;
    }
    // Parsing without exceptions marks bad JSON as discarded, which fails the test and shows the
    // raw body.
    json pedir(std::string_view objetivo) {
        const std::string cuerpo = pruebas::cuerpo_de(pruebas::get(puerto_, objetivo));
        json j = json::parse(cuerpo, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << cuerpo;
        return j;
    }

    pruebas::CarpetaTemporal dir_;
    fs::path musica_;
    std::shared_ptr<biblioteca::GestorCompartido> gestor_;
    std::shared_ptr<ServicioLetras> servicio_;
    ServidorStubHttp stub_;
    // The active track index starts at 0.
    IndicePista indice_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint16_t puerto_ = 0;
};

TEST_F(RutasLetra, SinParametrosNiBibliotecaUnaGuiaEnSeguida) {
    // Port 9 on loopback is meant as a closed port, so any outside call would fail rather than
    // hang.
    apuntar_a("http://127.0.0.1:9");
    const auto t0 = std::chrono::steady_clock::now();
    const json r = pedir("/api/letra");
    // With no parameters and no library, a guide must come back at once, without trying any
    // service.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    ASSERT_EQ(r.size(), std::size(CLAVES));
    std::size_t i = 0;
    for (const auto& [clave, valor] : r.items()) EXPECT_EQ(clave, CLAVES[i++]);
    EXPECT_EQ(r["encontrada"], true);
    EXPECT_EQ(r["sincronizada"], true);
    EXPECT_TRUE(r["lrc"].get<std::string>().starts_with("[00:00.00] ")) << r["lrc"];
    EXPECT_TRUE(r["letra_espanol"].is_string());
    EXPECT_TRUE(r["bpm"].is_null());
    EXPECT_TRUE(r["acordes"].is_null());
    EXPECT_TRUE(stub_.peticiones().empty());
}

TEST_F(RutasLetra, AciertoSincronizadoDeLrcLibSeGuardaYQuedaAlLado) {
    // The title "03 - Song [Live]" is searched as just "Song", with the leading number and
    // bracketed part removed.
    pistas({{5, "03 - Song [Live]", (musica_ / "song.flac").string()}});
    stub_.responder_con([](const std::string& pet) {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o.starts_with("/translate_a/")) return traducir(pet);
        if (o.starts_with("/api/get"))
            return RespuestaStub{200, json{{"plainLyrics", "x"}, {"syncedLyrics", std::string(SINCRONIZADA)}}.dump(), ""};
        return RespuestaStub{404, "", ""};
    });
    // Empty artist and title fall back to the library row for id 5.
    const json r = pedir("/api/letra?artista=&titulo=&id=5");
    EXPECT_EQ(r["sincronizada"], true);
    EXPECT_EQ(r["lrc"], std::string(SINCRONIZADA));
    EXPECT_EQ(r["letra_original"], "Hello there\nGeneral Kenobi");
    // The translation keeps each original timestamp in front of its translated line.
    EXPECT_EQ(r["letra_espanol"], "[00:01.00] Hola\n[00:04.50] Hola");
    EXPECT_EQ(r["artista"], "I");
    EXPECT_EQ(r["titulo"], "03 - Song [Live]");

    const auto peticiones = stub_.peticiones();
    ASSERT_GE(peticiones.size(), 2u);
    EXPECT_EQ(ServidorStubHttp::objetivo(peticiones[0]), "/api/get?artist_name=I&track_name=Song");
    EXPECT_EQ(ServidorStubHttp::cabecera(peticiones[0], "User-Agent"), "RaZoderezAvireradav/1.0 (pruebas@ridazer.test)");

    // A hit is stored in the row and flagged as synced and enriched, and a .lrc is written next to
    // the audio file.
    const biblioteca::FilaPista f = fila(5);
    EXPECT_EQ(f.letra_original, std::string(SINCRONIZADA));
    EXPECT_EQ(f.letra_espanol, "[00:01.00] Hola\n[00:04.50] Hola");
    EXPECT_TRUE(f.lrc_sincronizado);
    EXPECT_EQ(enriquecido(5), 1);
    EXPECT_EQ(leer(musica_ / "song.lrc"), SINCRONIZADA);

    // La siguiente sale de la base, sin ninguna llamada de fuera.
    const std::size_t antes = stub_.peticiones().size();
    EXPECT_EQ(pedir("/api/letra?id=5")["lrc"], std::string(SINCRONIZADA));
    EXPECT_EQ(stub_.peticiones().size(), antes);
}

TEST_F(RutasLetra, CandidatosYServicioDeTextoConMarcasSinteticas) {
    // LRCLIB returns 404 for everything and only the text service answers. Its heading line and
    // blank lines are dropped, and the remaining lines get synthetic timestamps at 8 and 11
    // seconds.
    stub_.responder_con([](const std::string& pet) {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o.starts_with("/v1/")) return RespuestaStub{200, R"({"lyrics":"Paroles de X\r\nuno\n\ndos"})", ""};
        return RespuestaStub{404, "", ""};
    });
    // id 0 no es de ninguna pista: se busca con los parámetros y nada se guarda.
    const json r = pedir("/api/letra?artista=A%2C+B+feat.+C&titulo=T%C3%ADtulo%2C+Parte+Dos&id=0");
    EXPECT_EQ(r["lrc"], "[00:08.00] uno\n[00:11.00] dos");
    EXPECT_EQ(r["letra_original"], "uno\ndos");
    // The translator also gets 404, so there is no Spanish text.
    EXPECT_TRUE(r["letra_espanol"].is_null());
    const std::vector<std::string> esperados = {
        "/api/get?artist_name=A%2C%20B%20feat.%20C&track_name=T%C3%ADtulo%2C%20Parte%20Dos",
        "/api/get?artist_name=A%2C%20B%20feat.%20C&track_name=T%C3%ADtulo%20Parte%20Dos",
        "/api/get?artist_name=A%2C%20B%20feat.%20C&track_name=T%C3%ADtulo",
        "/api/get?artist_name=A&track_name=T%C3%ADtulo%2C%20Parte%20Dos",
    };
    const auto objetivos = stub_.objetivos();
    // 4 artistas ("A, B feat. C", "A", "B feat. C", "A, B") por 4 títulos, 4 búsquedas y el texto.
    ASSERT_EQ(objetivos.size(), 16u + 4u + 1u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(objetivos[i], esperados[i]);
    EXPECT_EQ(objetivos[4], esperados[3]);
    EXPECT_EQ(objetivos[16], "/api/search?q=A%2C%20B%20feat.%20C%20T%C3%ADtulo%2C%20Parte%20Dos");
    EXPECT_EQ(objetivos[20], "/v1/A%2C%20B%20feat.%20C/T%C3%ADtulo%2C%20Parte%20Dos");
    // The text service receives no User-Agent at all.
    EXPECT_EQ(ServidorStubHttp::cabecera(stub_.peticiones()[20], "User-Agent"), "");
    // Candidates are the full title, the title without commas, then the first two comma-separated
    // parts. The short third part "ab" is not among them.
    EXPECT_EQ(candidatos_titulo_letra("Título, Parte Dos, ab"),
              (std::vector<std::string>{"Título, Parte Dos, ab", "Título Parte Dos ab", "Título", "Parte Dos"}));
}

TEST_F(RutasLetra, LetraGuardadaVaciaORotulosSinLlamadasNiSincronia) {
    pistas({{7, "Siete", (musica_ / "7.flac").string()}, {8, "Ocho", (musica_ / "8.flac").string()}});
    // An empty stored text counts as stored, so no service is asked.
    sql("UPDATE pistas SET letra_original = '', letra_espanol = NULL WHERE id = 7");
    sql("UPDATE pistas SET letra_original = '[Coro]' || char(10) || 'La la la', "
        "letra_espanol = '[Coro]' || char(10) || 'Hola hola' WHERE id = 8");
    apuntar_a("http://127.0.0.1:9");
    const json vacia = pedir("/api/letra?id=7");
    EXPECT_EQ(vacia["sincronizada"], false);
    EXPECT_EQ(vacia["letra_original"], "");
    EXPECT_EQ(vacia["lrc"], "");
    const json coro = pedir("/api/letra?id=8");
    // Headings in square brackets are plain text, so the lyrics are not treated as synced.
    EXPECT_EQ(coro["sincronizada"], false);  // "[Coro]" no es una marca de tiempo
    EXPECT_EQ(coro["letra_original"], "[Coro]\nLa la la");
    EXPECT_EQ(coro["letra_espanol"], "[Coro]\nHola hola");
    EXPECT_TRUE(stub_.peticiones().empty());
}

TEST_F(RutasLetra, ArchivoDelUsuarioNoSePisaYLaHojaCueNoComparteElSuyo) {
    // Latin-1 bytes in a user's .lrc must survive unchanged on disk.
    const std::string latin1 = "Canci\xF3n del usuario";
    std::ofstream(musica_ / "mia.lrc", std::ios::binary) << latin1;
    std::ofstream(musica_ / "disco.lrc", std::ios::binary) << "[00:01.00] Letra del disco entero";
    // Track 2 is CUE track 2 of disco.flac, which shares the folder's disco.lrc.
    pistas({{1, "Mia", (musica_ / "mia.flac").string()}, {2, "Cue", (musica_ / "disco.flac").string() + "#cue_02"}});
    stub_.responder_con([](const std::string& pet) {
        if (ServidorStubHttp::objetivo(pet).starts_with("/translate_a/")) return traducir(pet);
        // Every non-translation request gets a plain-text LRCLIB hit.
        return RespuestaStub{200, R"({"plainLyrics":"De la web"})", ""};
    });
    EXPECT_EQ(pedir("/api/letra?id=1")["letra_original"], "De la web");
    EXPECT_EQ(leer(musica_ / "mia.lrc"), latin1);
    const json cue = pedir("/api/letra?id=2");
    EXPECT_EQ(cue["letra_original"], "De la web");
    // The CUE track takes the web lyrics, not the disc-wide timestamped file, and that file stays
    // as it was.
    EXPECT_EQ(cue["sincronizada"], false);
    EXPECT_EQ(leer(musica_ / "disco.lrc"), "[00:01.00] Letra del disco entero");
    EXPECT_EQ(fila(2).letra_original, "De la web");
}

TEST_F(RutasLetra, AcordesGuardadosVaciosSeAnalizaDeNuevo) {
    if (!pruebas_ffmpeg::hay_ffmpeg()) GTEST_SKIP() << "sin ffmpeg";
    const fs::path audio = musica_ / "tono.flac";
    // A six-second 220 Hz tone gives the analysis real audio to find chords in.
    ASSERT_TRUE(pruebas_ffmpeg::ejecutar_ffmpeg({"-v", "error", "-f", "lavfi", "-i", "sine=frequency=220:duration=6", "-y",
                                          audio.string()}));
    pistas({{3, "Tono", audio.string()}});
    // Stored lyrics keep the test from calling any service. Only the empty "[]" chords should
    // trigger a new analysis.
    sql("UPDATE pistas SET letra_original = 'ya tiene letra', letra_espanol = 'ya tiene letra' WHERE id = 3");
    sql("INSERT INTO analisis_musical (pista_id, bpm, tonalidad, compas, es_instrumental, acordes_json, "
        "secciones_json, actualizado_timestamp) VALUES (3, 90, 'C Major', '4/4', 0, '[]', '[]', 0)");
    apuntar_a("http://127.0.0.1:9");
    const json r = pedir("/api/letra?id=3");
    ASSERT_TRUE(r["acordes"].is_array()) << r.dump();
    EXPECT_FALSE(r["acordes"].empty());
    EXPECT_TRUE(r["bpm"].is_number());
    // The new chords are written back to the database, replacing "[]".
    auto a = biblioteca::analisis_de_pista(*gestor_->bloquear(), 3);
    ASSERT_TRUE(a && a->acordes_json);
    EXPECT_NE(*a->acordes_json, "[]");
}

// Lo guardado sale con los bytes exactos del volcado JSON del objeto entero
// (los acordes y secciones guardados, leídos y vueltos a escribir), también la
// segunda vez, y un análisis reescrito en la base se ve en la petición siguiente.
TEST_F(RutasLetra, LoGuardadoSaleConSusBytesExactosYAlDia) {
    pistas({{5, "Cinco \"comillas\"", (musica_ / "5.flac").string()}});
    // Quotes, ñ and a backslash check that text is escaped correctly in the JSON output.
    sql("UPDATE pistas SET letra_original = 'Hola ñandú' || char(10) || 'línea \\ dos', "
        "letra_espanol = 'Hola ñandú' || char(10) || 'línea \\ dos', lrc_sincronizado = 0 WHERE id = 5");
    sql("INSERT INTO analisis_musical (pista_id, bpm, tonalidad, compas, es_instrumental, acordes_json, "
        "secciones_json, actualizado_timestamp) VALUES (5, 96.5, NULL, '3/4', 1, "
        "' [ {\"tiempo\" : 2.0, \"acorde\":\"A\\u00e9m\", \"notas\":[9,0,4]}, {\"tiempo\":1e1,\"acorde\":\"E\"} ] ', "
        "'no es json', 0)");
    apuntar_a("http://127.0.0.1:9");
    // Builds the expected object in CLAVES order and dumps it with the same library. The chords
    // are parsed and re-dumped, so the reply matches only if the server re-serialises the stored
    // chords the same way.
    auto esperado = [&](std::string_view acordes) {
        json j;
        j["encontrada"] = true;
        j["sincronizada"] = false;
        j["lrc"] = "";
        j["letra_original"] = "Hola ñandú\nlínea \\ dos";
        j["letra_espanol"] = "Hola ñandú\nlínea \\ dos";
        j["artista"] = "I";
        j["titulo"] = "Cinco \"comillas\"";
        j["bpm"] = 96.5;
        j["tonalidad"] = nullptr;
        j["compas"] = "3/4";
        j["es_instrumental"] = true;
        j["acordes"] = json::parse(acordes);
        j["secciones"] = nullptr;
        return j.dump();
    };
    const std::string primero =
        R"([{"tiempo":2.0,"acorde":"A\u00e9m","notas":[9,0,4]},{"tiempo":1e1,"acorde":"E"}])";
    // The second request must give identical bytes.
    for (int vez = 0; vez < 2; ++vez)
        EXPECT_EQ(pruebas::cuerpo_de(pruebas::get(puerto_, "/api/letra?id=5")), esperado(primero)) << vez;
    // A change made directly in the database must show up in the very next reply.
    sql("UPDATE analisis_musical SET acordes_json = '[{\"tiempo\":0.5,\"acorde\":\"D\"}]' WHERE pista_id = 5");
    EXPECT_EQ(pruebas::cuerpo_de(pruebas::get(puerto_, "/api/letra?id=5")),
              esperado(R"([{"tiempo":0.5,"acorde":"D"}])"));
    EXPECT_TRUE(stub_.peticiones().empty());
}

TEST_F(RutasLetra, TraducirLetraPorId) {
    pistas({{4, "Cuatro", (musica_ / "4.flac").string()}});
    sql("UPDATE pistas SET letra_original = '[00:02.00]One', lrc_sincronizado = 1 WHERE id = 4");
    stub_.responder_con(traducir);
    const std::string vacia = R"({"exito":false,"letra_espanol":"","sincronizada":false})";
    // A non-numeric id and an unknown id both get the failure body without calling the translator.
    EXPECT_EQ(pruebas::cuerpo_de(pruebas::get(puerto_, "/api/traducir_letra?id=abc")), vacia);
    EXPECT_EQ(pruebas::cuerpo_de(pruebas::get(puerto_, "/api/traducir_letra?id=99")), vacia);
    EXPECT_TRUE(stub_.peticiones().empty());
    // "[00:02.00]One" keeps its timestamp, and a space is placed before the translated line.
    EXPECT_EQ(pruebas::cuerpo_de(pruebas::get(puerto_, "/api/traducir_letra?id=4")),
              R"({"exito":true,"letra_espanol":"[00:02.00] Hola","sincronizada":true})");
    EXPECT_EQ(fila(4).letra_espanol, "[00:02.00] Hola");
}

TEST_F(RutasLetra, SinTurnosContestaConLoGuardadoOUnaGuiaQueNoSeGuarda) {
    pistas({{6, "Seis", (musica_ / "6.flac").string()}, {9, "Nueve", (musica_ / "9.flac").string()}});
    sql("UPDATE pistas SET letra_original = 'Hello', lrc_sincronizado = 0 WHERE id = 9");
    stub_.responder_con(traducir);
    std::vector<CupoLlamadasFuera::Turno> ocupados;
    while (auto t = servicio_->cupo->intentar()) ocupados.push_back(std::move(*t));
    ASSERT_EQ(ocupados.size(), TURNOS_LLAMADAS_FUERA);

    // Without a turn, track 6 with no lyrics gets a guide that is neither stored nor written to a
    // .lrc.
    const json guia = pedir("/api/letra?id=6");
    EXPECT_EQ(guia["sincronizada"], true);
    EXPECT_FALSE(fila(6).letra_original.has_value());
    EXPECT_FALSE(fs::exists(musica_ / "6.lrc"));
    // Stored text is still returned, with no translation.
    const json guardada = pedir("/api/letra?id=9");
    EXPECT_EQ(guardada["letra_original"], "Hello");
    EXPECT_TRUE(guardada["letra_espanol"].is_null());
    EXPECT_EQ(pruebas::cuerpo_de(pruebas::get(puerto_, "/api/traducir_letra?id=9")),
              R"({"exito":false,"letra_espanol":"","sincronizada":false})");
    EXPECT_TRUE(stub_.peticiones().empty());

    // Freeing the turns lets the next request translate the stored text.
    ocupados.clear();
    EXPECT_EQ(pedir("/api/letra?id=9")["letra_espanol"], "Hola");
}

TEST_F(RutasLetra, UnServicioQueNoContestaCuestaUnSoloPlazo) {
    // Un oyente que nunca acepta: la conexión se establece y nada contesta.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 64), 0);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    apuntar_a("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    // Both outside calls are limited to 400 ms.
    servicio_->opciones.plazo_web = servicio_->opciones.plazo_traduccion = std::chrono::milliseconds(400);
    // The comma in the title gives several candidate titles. The whole request must still fit
    // within roughly one deadline rather than one per candidate.
    pistas({{5, "Song, With Comma", (musica_ / "song.flac").string()}});
    const auto t0 = std::chrono::steady_clock::now();
    const json r = pedir("/api/letra?id=5");
    const auto tardanza = std::chrono::steady_clock::now() - t0;
    ::close(fd);
    // Once the calls time out, the reply is a guide.
    EXPECT_EQ(r["sincronizada"], true);  // una guía
    EXPECT_GE(tardanza, std::chrono::milliseconds(400));
    EXPECT_LT(tardanza, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace ridazer::remoto
