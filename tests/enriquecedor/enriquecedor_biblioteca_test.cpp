// El enriquecedor contra una base temporal y un servidor de mentira del bucle
// local: filas sólo marcadas, orden de las carátulas, letras y guías, archivos
// creados sólo si faltan, la guardia de actividad con reloj y sueño de mentira
// y las filas cuya marca falla.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>

#include "apoyo/carpeta_temporal.h"
#include "apoyo/gestor_prueba.h"
#include "apoyo/servidor_stub_http.h"
#include "biblioteca/consultas_enriquecimiento.h"
#include "enriquecedor/enriquecedor_biblioteca.h"
#include "mensajes/actividad.h"

namespace ridazer::enriquecedor {
namespace {

namespace fs = std::filesystem;
using pruebas::RespuestaStub;
using pruebas::ServidorStubHttp;
using namespace std::chrono_literals;

// Starts with the eight-byte PNG signature, so the image check accepts it as a download body.
const std::string PNG = std::string("\x89PNG\r\n\x1A\n", 8) + "resto";

// Reads a whole file as bytes. A missing file leaves the stream unopened and yields an empty
// string.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Resets the shared activity level and last-activity stamp on construction and destruction, so
// each test starts and ends with no user activity. poner sets both at once.
struct ActividadCero {
    ActividadCero() { poner(0, 0); }
    ~ActividadCero() { poner(0, 0); }
    static void poner(std::uint8_t nivel, std::uint64_t sello) {
        mensajes::ACTIVIDAD_RECIENTE.store(nivel);
        mensajes::ULTIMA_ACTIVIDAD_MS.store(sello);
    }
};

// Accepted are JPEG, PNG, GIF87a, GIF89a and RIFF tagged WEBP. A RIFF tagged WAVE, HTML, an empty
// body, a two-byte JPEG start and GIF88a are rejected.
TEST(EnriquecedorPuro, FirmasArchivosNuevosYNombres) {
    auto bytes = [](std::string_view s) {
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    const std::pair<std::string, bool> firmas[] = {
        {"\xFF\xD8\xFF\xE0xx", true},         {PNG, true},          {"GIF89a...", true},
        {"GIF87a", true},                     {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false},    {"<html>", false},     {"", false},
        {"\xFF\xD8", false},                  {"GIF88a", false},
    };
    for (const auto& [b, esperado] : firmas) EXPECT_EQ(imagen_reconocida(bytes(b)), esperado) << b;

    pruebas::CarpetaTemporal dir;
    const fs::path p = dir.ruta() / "x.lrc";
    // crear_archivo_nuevo keeps an existing file ("uno" survives). It also refuses a symlink even
    // when the link's target does not exist, so nothing appears at the target.
    EXPECT_TRUE(crear_archivo_nuevo(p, "uno"));
    EXPECT_FALSE(crear_archivo_nuevo(p, "dos"));
    EXPECT_EQ(leer(p), "uno");
    fs::create_symlink(dir.ruta() / "destino", dir.ruta() / "enlace.md");
    EXPECT_FALSE(crear_archivo_nuevo(dir.ruta() / "enlace.md", "x"));
    EXPECT_FALSE(fs::exists(dir.ruta() / "destino"));

    // Placeholder titles must match exactly. Changed case or a trailing space makes a title real,
    // and a lone space is not treated as empty.
    for (std::string_view t : {"", "Colección Local", "Álbum Desconocido"}) EXPECT_TRUE(titulo_album_solo_marcado(t));
    for (std::string_view t : {" ", "colección local", "Álbum Desconocido "}) EXPECT_FALSE(titulo_album_solo_marcado(t));
    for (std::string_view n : {"", "Vuzozidevo Duvivo", "Artista Desconocido"})
        EXPECT_TRUE(nombre_interprete_solo_marcado(n));
    EXPECT_FALSE(nombre_interprete_solo_marcado("artista desconocido"));
    EXPECT_EQ(LETRA_PISTA_CONTINUA.size(), 110u);
}

// With now at 10,000,000 ms, levels 1 to 3 are active on their own while levels 0, 4 and 7 depend
// on the stamp. A stamp counts while it is less than 2,500 ms old: 9,997,501 is 2,499 ms old and
// counts, 9,997,500 is exactly 2,500 and does not, and a future stamp counts.
TEST(EnriquecedorPuro, ActividadYHoja) {
    const auto t = std::chrono::system_clock::time_point(10'000'000ms);
    struct Caso {
        std::uint8_t nivel;
        std::uint64_t sello;
        bool activo;
    } casos[] = {{0, 0, false},          {1, 0, true},          {3, 0, true},          {4, 0, false},
                 {0, 9'997'501, true},   {0, 9'997'500, false}, {0, 10'005'000, true}, {7, 9'000'000, false}};
    for (auto c : casos) EXPECT_EQ(usuario_activo(c.nivel, c.sello, t), c.activo) << int(c.nivel) << " " << c.sello;
    // With a clock before the epoch, stamp 5 lies in the future and so still counts.
    EXPECT_TRUE(usuario_activo(0, 5, std::chrono::system_clock::time_point(-1s)));

    // 95.25 s prints as 95.2. Without analysis the heading follows the duration line directly,
    // while with analysis a blank line separates them.
    biblioteca::PistaPendiente p{1, "Ana", "Disco", "Tema", "/m/t.flac", 95.25};
    EXPECT_EQ(hoja_pista(p, "[00:01.00] x", nullptr),
              "# Ana - Tema\n\n- **Álbum:** Disco\n- **Duración:** 95.2s\n## Letra / Estructura Armónica\n\n"
              "```lrc\n[00:01.00] x\n```\n");
    musica::AnalisisAcustico a;
    a.bpm = 98.0;
    a.tonalidad = "A Minor";
    a.es_instrumental = true;
    EXPECT_EQ(hoja_pista(p, "l", &a),
              "# Ana - Tema\n\n- **Álbum:** Disco\n- **Duración:** 95.2s\n- **Tempo:** 98.0 BPM\n"
              "- **Tonalidad:** A Minor\n- **Instrumental:** Sí\n\n## Letra / Estructura Armónica\n\n```lrc\nl\n```\n");
}

// Una base de prueba con el enriquecedor de reloj y sueño fingidos.
struct Banco {
    pruebas::CarpetaTemporal dir;
    ServidorStubHttp stub;
    std::shared_ptr<biblioteca::GestorCompartido> gestor;
    std::shared_ptr<biblioteca::BaseDatosCompartida> bd;
    // The clock starts at a fixed instant and moves only inside dormir, so waits are counted
    // instead of spent.
    std::chrono::system_clock::time_point reloj{1'000'000'000ms};
    // Each requested sleep is recorded in order, and tests compare the list to check pacing
    // between rows.
    std::vector<std::chrono::milliseconds> suenos;
    // Runs after every sleep, letting a test change activity state between waits.
    std::function<void()> al_dormir;
    std::unique_ptr<Enriquecedor> e;
    ActividadCero actividad;

    // Creates the database in the temporary folder, points every service at the local server and
    // puts the cache under cache_revista. The default 404 means any request a test does not answer
    // finds nothing.
    Banco() {
        gestor = pruebas::gestor_en_carpeta(dir.ruta()).valor();
        bd = gestor->bloquear()->base_datos;
        EntornoEnriquecedor en;
        for (std::string* s : {&en.direcciones.lrclib, &en.direcciones.letras_texto, &en.direcciones.traductor,
                               &en.direcciones.itunes, &en.direcciones.deezer, &en.direcciones.musicbrainz,
                               &en.direcciones.coverart, &en.direcciones.wikipedia_es, &en.direcciones.wikipedia_en})
            *s = stub.base();
        en.carpeta_cache = dir.ruta() / "cache_revista";
        en.reloj = [this] { return reloj; };
        en.dormir = [this](std::chrono::milliseconds t) {
            suenos.push_back(t);
            reloj += t;
            if (al_dormir) al_dormir();
        };
        e = std::make_unique<Enriquecedor>(bd, std::move(en));
        e->preparar_carpetas();
        stub.responder(404, "");
    }
    // ASSERT inside this helper leaves only the helper, not the calling test.
    void sql(const std::string& s) { ASSERT_TRUE(bd->bloquear()->conexion.ejecutar(s).ok()) << s; }
    // Returns the first column of the first row as text. "<ninguna>" means no row and "<null>"
    // means NULL, so both differ from an empty string.
    std::string valor(const std::string& consulta) {
        auto g = bd->bloquear();
        auto s = g->conexion.preparar(consulta).valor();
        if (!s.paso().valor()) return "<ninguna>";
        return s.tipo(0) == lib::sqlite::TipoColumna::Nulo ? "<null>" : s.texto(0);
    }
    fs::path cache(const std::string& resto) { return dir.ruta() / "cache_revista" / resto; }
};

// Rows with placeholder names are marked without any request. The 1800.5 s track gets the
// continuous-track lyric and an analysis row whose joined columns read synchronized 1, metre 4/4,
// BPM 120.0, instrumental 1, and no key or chords.
TEST(EnriquecedorCiclo, FilasSoloMarcadasYPistaContinua) {
    Banco b;
    b.sql("INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'Artista Desconocido', 0), ('v', '', 0);"
          "INSERT INTO albumes (id, interprete_id, titulo) VALUES ('a1', 'i', 'Colección Local'), ('a2', 'i', '');"
          "INSERT INTO pistas (id, album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, "
          "sample_rate, bit_depth, mtime_archivo) VALUES (7, 'a1', 'i', 'Todo', 1800.5, '" +
          (b.dir.ruta() / "todo.flac").string() + "', 'FLAC', 44100, 16, 0)");
    EXPECT_FALSE(b.e->ciclo());  // nada trabajado: le toca dormir 10 s
    EXPECT_TRUE(b.stub.peticiones().empty());
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM albumes WHERE enriquecido = 1"), "2");
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM interpretes WHERE enriquecido = 1"), "2");
    EXPECT_EQ(b.valor("SELECT letra_original FROM pistas WHERE id = 7"), LETRA_PISTA_CONTINUA);
    EXPECT_EQ(b.valor("SELECT lrc_sincronizado || compas || bpm || es_instrumental || coalesce(tonalidad, '-') "
                      "|| coalesce(acordes_json, '-') FROM pistas JOIN analisis_musical ON pista_id = id"),
              "14/4120.01--");
    // The continuous-track lyric goes only to the database; no .lrc appears beside the audio.
    EXPECT_FALSE(fs::exists(b.dir.ruta() / "todo.lrc"));
    EXPECT_TRUE(b.suenos.empty());  // sin pausas entre filas
}

// Two artists and two albums exercise the cover order and the photo cache. Bea's photo is written
// to the cache before the cycle, so it is already present when her row is worked.
TEST(EnriquecedorCiclo, PortadasHistoriasYFotos) {
    Banco b;
    b.sql("INSERT INTO interpretes (id, nombre, actualizado_en, foto_local) VALUES ('i', 'Ana', 0, NULL), "
          "('j', 'Bea', 0, NULL);"
          "INSERT INTO albumes (id, interprete_id, titulo, historia_disco) VALUES ('a1', 'i', 'Uno', 'vieja'), "
          "('a2', 'j', 'Dos', NULL)");
    std::ofstream(b.cache("artists/Bea.jpg")) << "foto";
    b.stub.responder_con([&](const std::string& pet) -> RespuestaStub {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o.starts_with("/search?term=Ana"))
            return RespuestaStub{200, R"({"resultCount":1,"results":[{"artworkUrl100":")" + b.stub.base() + R"(/roto.jpg"}]})", ""};
        if (o == "/roto.jpg") return RespuestaStub{500, "", ""};
        if (o.starts_with("/api/rest_v1/page/summary/Uno")) return RespuestaStub{200, R"({"extract":"Historia nueva"})", ""};
        if (o.starts_with("/api/rest_v1/page/summary/Dos%20"))
            return RespuestaStub{200, R"({"extract":"Dos cuenta","thumbnail":{"source":")" + b.stub.base() + R"(/mini.png"}})", ""};
        if (o == "/mini.png") return RespuestaStub{200, PNG, ""};
        if (o.starts_with("/api/rest_v1/page/summary/Bea"))
            return RespuestaStub{200, R"({"extract":"Bio","thumbnail":{"source":")" + b.stub.base() + R"(/otra.png"}})", ""};
        return RespuestaStub{404, "", ""};
    });
    EXPECT_TRUE(b.e->ciclo());
    const auto objetivos = b.stub.objetivos();
    auto pedido = [&](std::string_view prefijo) {
        return std::count_if(objetivos.begin(), objetivos.end(), [&](auto& o) { return o.starts_with(prefijo); });
    };
    // Álbum 1: iTunes da una dirección cuya descarga falla: ni Deezer ni MusicBrainz; historia reemplazada.
    EXPECT_EQ(pedido("/search/album?q=Ana"), 0);
    EXPECT_EQ(pedido("/ws/2/release-group?query=%22Uno"), 0);
    EXPECT_EQ(b.valor("SELECT coalesce(ruta_caratula, '<null>') || historia_disco || enriquecido FROM albumes "
                      "WHERE id = 'a1'"),
              "<null>Historia nueva1");
    // Álbum 2: sin servicio de carátulas, la miniatura de la enciclopedia es la carátula.
    EXPECT_EQ(b.valor("SELECT ruta_caratula FROM albumes WHERE id = 'a2'"), b.cache("covers/Bea_Dos.jpg").string());
    EXPECT_EQ(leer(b.cache("covers/Bea_Dos.jpg")), PNG);
    // Intérprete con foto ya en la caché: se queda con ella, sin bajar la miniatura; la biografía sí.
    EXPECT_EQ(pedido("/otra.png"), 0);
    EXPECT_EQ(b.valor("SELECT foto_local || biografia || enriquecido FROM interpretes WHERE id = 'j'"),
              b.cache("artists/Bea.jpg").string() + "Bio1");
    // Four rows were worked and four 350 ms pauses recorded.
    EXPECT_EQ(b.suenos, (std::vector<std::chrono::milliseconds>{350ms, 350ms, 350ms, 350ms}));
}

// The iTunes search gets the default 404, so the Deezer hit is used, but its download is an HTML
// page. The signature check rejects it: nothing is written and ruta_caratula stays NULL, yet the
// album is still marked.
TEST(EnriquecedorCiclo, UnaImagenQueNoLoEsNoSeEscribe) {
    Banco b;
    b.sql("INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'Ana', 0);"
          "INSERT INTO albumes (id, interprete_id, titulo) VALUES ('a1', 'i', 'Uno')");
    b.stub.responder_con([&](const std::string& pet) -> RespuestaStub {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o.starts_with("/search/album?q="))
            return RespuestaStub{200, R"({"data":[{"cover_xl":")" + b.stub.base() + R"(/pagina.jpg"}]})", ""};
        if (o == "/pagina.jpg") return RespuestaStub{200, "<html>no encontrada</html>", ""};
        return RespuestaStub{404, "", ""};
    });
    EXPECT_TRUE(b.e->ciclo());
    EXPECT_FALSE(fs::exists(b.cache("covers/Ana_Uno.jpg")));
    EXPECT_EQ(b.valor("SELECT coalesce(ruta_caratula, '<null>') || enriquecido FROM albumes"), "<null>1");
}

// Una escritura que se corta (aquí, el tope de tamaño de archivo del proceso)
// no deja nunca media imagen con el nombre final, que las rutas de imágenes
// servirían; tampoco queda el temporal.
TEST(EnriquecedorCiclo, UnaImagenCortadaAlEscribirNoQuedaAMedias) {
    Banco b;
    b.sql("INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'Ana', 0);"
          "INSERT INTO albumes (id, interprete_id, titulo) VALUES ('a1', 'i', 'Uno')");
    // 3 << 20 is 3,145,728 bytes after a JPEG start, three times the 1 MiB file-size limit set
    // below, so the cover write must fail partway.
    const std::string grande = "\xFF\xD8\xFF" + std::string(3 << 20, 'x');
    b.stub.responder_con([&](const std::string& pet) -> RespuestaStub {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o.starts_with("/search?term=Ana"))
            return RespuestaStub{200, R"({"resultCount":1,"results":[{"artworkUrl100":")" + b.stub.base() + R"(/grande.jpg"}]})", ""};
        if (o == "/grande.jpg") return RespuestaStub{200, grande, ""};
        return RespuestaStub{404, "", ""};
    });
    // Lowers the process file-size limit for the cycle and ignores SIGXFSZ, whose default action
    // would kill the process, so an oversized write fails with an error instead. The destructor
    // restores both.
    struct TopeArchivos {
        rlimit antes{};
        void (*senal_antes)(int) = nullptr;
        TopeArchivos() {
            ::getrlimit(RLIMIT_FSIZE, &antes);
            senal_antes = std::signal(SIGXFSZ, SIG_IGN);
            rlimit tope = antes;
            tope.rlim_cur = 1 << 20;  // la base de prueba cabe de sobra
            ::setrlimit(RLIMIT_FSIZE, &tope);
        }
        ~TopeArchivos() {
            ::setrlimit(RLIMIT_FSIZE, &antes);
            std::signal(SIGXFSZ, senal_antes);
        }
    };
    {
        TopeArchivos tope;
        b.e->ciclo();
    }
    // At least the search and the image download reached the server, so the write was really
    // attempted.
    EXPECT_GE(b.stub.peticiones().size(), 2u);
    EXPECT_FALSE(fs::exists(b.cache("covers/Ana_Uno.jpg")));
    for (const auto& e : fs::directory_iterator(b.cache("covers"))) ADD_FAILURE() << "quedó " << e.path();
    EXPECT_EQ(b.valor("SELECT coalesce(ruta_caratula, '<null>') FROM albumes"), "<null>");
}

// Artist and album are already marked, so only track work happens. The .flac files hold text, so
// analysing them fails.
TEST(EnriquecedorCiclo, LetrasGuiasYArchivosJuntoAlAudio) {
    Banco b;
    const fs::path m = b.dir.ruta() / "Musica";
    for (const char* n : {"llana.flac", "nada.flac", "tiene.flac"}) std::ofstream(m / n) << "no es audio";
    std::ofstream(m / "tiene.lrc") << "[00:01.00] propia";
    std::ofstream(m / "tiene.md") << "hoja propia";
    b.sql("INSERT INTO interpretes (id, nombre, actualizado_en, enriquecido) VALUES ('i', 'Ana', 0, 1);"
          "INSERT INTO albumes (id, interprete_id, titulo, enriquecido) VALUES ('a', 'i', 'Disco', 1);"
          "INSERT INTO pistas (id, album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, "
          "sample_rate, bit_depth, mtime_archivo) VALUES "
          "(1, 'a', 'i', 'Llana', 1800.0, '" + (m / "llana.flac").string() + "', 'FLAC', 44100, 16, 0),"
          "(2, 'a', 'i', 'Nada', 60, '" + (m / "nada.flac").string() + "', 'FLAC', 44100, 16, 0),"
          "(3, 'a', 'i', 'Tiene', 60, '" + (m / "tiene.flac").string() + "', 'FLAC', 44100, 16, 0)");
    // Only "Llana" finds lyrics, plain and unsynchronised. The translation reply holds the Spanish
    // text as the first element of the nested array.
    b.stub.responder_con([&](const std::string& pet) -> RespuestaStub {
        const std::string o = ServidorStubHttp::objetivo(pet);
        if (o.starts_with("/api/get?artist_name=Ana&track_name=Llana"))
            return RespuestaStub{200, R"({"syncedLyrics":"","plainLyrics":"Hola mundo"})", ""};
        if (o.starts_with("/translate_a/single")) return RespuestaStub{200, R"([[["Hola a todos","Hola mundo",null]]])", ""};
        return RespuestaStub{404, "", ""};
    });
    EXPECT_TRUE(b.e->ciclo());
    // 1.800,0 s sigue los pasos normales: la letra llana de LRCLIB, sin sincronía, y un ".lrc" nuevo.
    EXPECT_EQ(b.valor("SELECT letra_original || '|' || letra_espanol || '|' || lrc_sincronizado FROM pistas "
                      "WHERE id = 1"),
              "Hola mundo|Hola a todos|0");
    EXPECT_EQ(leer(m / "llana.lrc"), "Hola mundo");
    // Sin letra y con el análisis fallido: la guía del análisis de respaldo, sin fila de análisis.
    const std::string guia = b.valor("SELECT letra_original FROM pistas WHERE id = 2");
    EXPECT_NE(guia.find("E Major"), std::string::npos) << guia;
    // The fallback guide counts as synchronised and still gets a Spanish version stored.
    EXPECT_EQ(b.valor("SELECT lrc_sincronizado FROM pistas WHERE id = 2"), "1");
    EXPECT_NE(b.valor("SELECT letra_espanol FROM pistas WHERE id = 2"), "<null>");
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM analisis_musical"), "0");
    EXPECT_EQ(leer(m / "nada.lrc"), guia);
    EXPECT_EQ(leer(m / "nada.md"), "# Ana - Nada\n\n- **Álbum:** Disco\n- **Duración:** 60.0s\n"
                                   "## Letra / Estructura Armónica\n\n```lrc\n" + guia + "\n```\n");
    // Un ".lrc" con marcas se toma sincronizado; ".lrc" y ".md" existentes no se tocan.
    EXPECT_EQ(b.valor("SELECT letra_original || lrc_sincronizado FROM pistas WHERE id = 3"), "[00:01.00] propia1");
    EXPECT_EQ(leer(m / "tiene.lrc"), "[00:01.00] propia");
    EXPECT_EQ(leer(m / "tiene.md"), "hoja propia");
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM pistas WHERE enriquecido = 1"), "3");
    // Three tracks, three 300 ms pauses, shorter than the 350 ms used between albums and artists.
    EXPECT_EQ(b.suenos, (std::vector<std::chrono::milliseconds>{300ms, 300ms, 300ms}));
}

TEST(EnriquecedorCiclo, ConLaBaseDeSoloLecturaCadaFilaUnaVezYLuegoOcioso) {
    Banco b;
    b.sql("INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'Ana', 0);"
          "INSERT INTO albumes (id, interprete_id, titulo) VALUES ('a', 'i', 'Disco');"
          "INSERT INTO pistas (id, album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, "
          "sample_rate, bit_depth, mtime_archivo) VALUES (1, 'a', 'i', 'T', 60, '" +
          (b.dir.ruta() / "t.flac").string() + "', 'FLAC', 44100, 16, 0);"
          "PRAGMA query_only = ON");
    EXPECT_TRUE(b.e->ciclo());
    const std::size_t pedidas = b.stub.peticiones().size();
    EXPECT_GT(pedidas, 0u);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(b.e->ciclo());
    EXPECT_EQ(b.stub.peticiones().size(), pedidas);
}

TEST(EnriquecedorGuardia, RelojYSuenoFingidos) {
    Banco b;
    b.sql("INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('i', 'Ana', 0)");
    // Sin actividad: ni una espera.
    b.e->esperar_inactividad(400ms);
    EXPECT_TRUE(b.suenos.empty());
    // Un sello del futuro: espera hasta 2.500 ms pasado el sello.
    const std::uint64_t ahora = mensajes::sello_actividad_ms(b.reloj);
    ActividadCero::poner(0, ahora + 1000);
    // At 400 ms per sleep, eight sleeps reach only 3,200 ms, so a ninth is needed to pass 3,500
    // ms.
    b.e->esperar_inactividad(400ms);
    EXPECT_EQ(b.suenos.size(), 9u);  // 3.600 ms ≥ 3.500 ms
    // Un sello cada segundo durante un rato: nada se marca mientras tanto.
    b.suenos.clear();
    int sellos = 0;
    // For the first 19 sleeps the hook re-stamps activity at the current clock, keeping the user
    // active, and checks that nothing was marked meanwhile. After that the stamp ages out and the
    // cycle may mark the artist.
    b.al_dormir = [&] {
        if (++sellos >= 20) return;
        ActividadCero::poner(0, mensajes::sello_actividad_ms(b.reloj));
        EXPECT_EQ(b.valor("SELECT COUNT(*) FROM interpretes WHERE enriquecido = 1"), "0");
    };
    // Starting the cycle right after a stamp forces it to wait before touching the row.
    ActividadCero::poner(0, mensajes::sello_actividad_ms(b.reloj));
    (void)b.e->ciclo();
    EXPECT_GE(sellos, 20);
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM interpretes WHERE enriquecido = 1"), "1");
}

}  // namespace
}  // namespace ridazer::enriquecedor
