// Las rutas del catálogo, las imágenes, las acciones de la biblioteca y las
// carpetas de música, con sockets de verdad contra el servidor enlazado a un
// gestor de biblioteca real sobre una carpeta temporal de FLAC cortas hechas
// con ffmpeg (con cover.jpg, una carátula PNG incrustada y una imagen CUE).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ayudantes_http.h"
#include "biblioteca/gestor_biblioteca.h"
#include "biblioteca/util_escaneo_prueba.h"
#include "nucleo/enlaces_biblioteca.h"
#include "remoto/cache_albumes.h"
#include "remoto/enrutador_http.h"
#include "remoto/insignia_integrada.h"
#include "remoto/organo_catalogo_multimedia.h"

using namespace ridazer;
using namespace ridazer::pruebas;
using namespace ridazer::pruebas_escaneo;
using json = nlohmann::ordered_json;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

namespace {

// The exact 404 reply, compared byte for byte in several tests; it is 96 bytes long, so any change
// to its headers breaks both those comparisons and the size check.
constexpr std::string_view NO_ENCONTRADO =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";

// Because json is ordered_json, the keys come back in the order the server wrote them, so
// comparing against a vector checks field order as well as names.
std::vector<std::string> claves(const json& j) {
    std::vector<std::string> v;
    for (auto it = j.begin(); it != j.end(); ++it) v.push_back(it.key());
    return v;
}

// Cabecera de una respuesta (hasta la línea en blanco, incluida).
std::string cabecera_de(const std::string& r) {
    // If the response has no blank line, the whole text is returned; otherwise k + 4 keeps the
    // four-byte CRLF CRLF separator inside the header.
    auto k = r.find("\r\n\r\n");
    return k == std::string::npos ? r : r.substr(0, k + 4);
}

// Passing false disables exceptions, so a body that is not JSON yields a discarded value and the
// next expectation fails instead of aborting the test.
json cuerpo_json(const std::string& r) {
    return json::parse(cuerpo_de(r), nullptr, false);
}

// Un acceso que delega en el de verdad y deja hacer algo entre la lista de
// álbumes y el momento en que la ruta guarda su respuesta.
class AccesoConPausa : public remoto::AccesoBiblioteca {
public:
    explicit AccesoConPausa(std::shared_ptr<remoto::AccesoBiblioteca> real) : real_(std::move(real)) {}
    // One-shot hook that a test can set to change the library while a request is in progress.
    std::function<void()> tras_listar;

    remoto::ResumenBiblioteca resumen() override { return real_->resumen(); }
    void cambiar_carpeta(const std::string& c) override { real_->cambiar_carpeta(c); }
    std::vector<std::string> raices_musica() override { return real_->raices_musica(); }
    bool es_pista(std::string_view r) override { return real_->es_pista(r); }
    std::optional<std::string> archivo_pista_activa(std::uint64_t p) override { return real_->archivo_pista_activa(p); }
    std::optional<std::string> ruta_de_pista(std::int64_t id) override { return real_->ruta_de_pista(id); }
    remoto::TramoPistas primeras_pistas(std::size_t t) override { return real_->primeras_pistas(t); }
    std::size_t contar_albumes() override { return real_->contar_albumes(); }
    std::vector<biblioteca::AlbumBiblioteca> albumes() override {
        auto a = real_->albumes();
        // std::exchange clears the hook before calling it, so it runs at most once, even if the
        // hook itself triggers another albumes call.
        if (tras_listar) std::exchange(tras_listar, nullptr)();
        return a;
    }
    std::optional<std::string> ruta_caratula_album(std::string_view a, std::string_view t) override {
        return real_->ruta_caratula_album(a, t);
    }
    std::vector<biblioteca::FichaInterprete> interpretes(const std::optional<std::string>& g,
                                                         const std::optional<std::string>& t) override {
        return real_->interpretes(g, t);
    }
    biblioteca::EstadisticasBiblioteca estadisticas() override { return real_->estadisticas(); }
    biblioteca::ResumenEscaneo reescanear() override { return real_->reescanear(); }
    comun::Resultado<bool> conmutar_favorito_pista(std::int64_t id) override {
        return real_->conmutar_favorito_pista(id);
    }
    comun::Resultado<bool> conmutar_favorito_album(std::string_view id) override {
        return real_->conmutar_favorito_album(id);
    }
    comun::Resultado<remoto::CarpetasMusica> agregar_carpeta_musica(const std::string& r) override {
        return real_->agregar_carpeta_musica(r);
    }
    comun::Resultado<remoto::CarpetasMusica> eliminar_carpeta_musica(const std::string& r) override {
        return real_->eliminar_carpeta_musica(r);
    }
    comun::Resultado<remoto::CarpetasMusica> restaurar_carpeta_musica_defecto() override {
        return real_->restaurar_carpeta_musica_defecto();
    }

private:
    std::shared_ptr<remoto::AccesoBiblioteca> real_;
};

// The FLAC, PNG and JPEG sources are built once per suite under base_. Each test then gets its own
// temporary tree, music folder, library database and HTTP server on a fresh port.
class RutasCatalogo : public ::testing::Test {
protected:
    // Without ffmpeg nothing is built and base_ stays null; SetUp then skips every test before
    // base_ is dereferenced.
    static void SetUpTestSuite() {
        if (!hay_ffmpeg()) return;
        base_ = new CarpetaTemporal();
        Tono t;
        t.codec = {"-c:a", "flac"};
        t.segundos = 1.0;
        // ok_ is chained with &&, so after the first failed generation the rest are skipped and
        // SetUp fails on ASSERT_TRUE(ok_).
        ok_ = generar_audio(*base_ / "corta.flac", t);
        t.segundos = 3.0;
        // The 3-second file backs the CUE image. Its second index at 00:02:00 (CUE time is
        // mm:ss:frames, so 2 s) splits it into tracks of 2 s and 1 s.
        ok_ = ok_ && generar_audio(*base_ / "larga.flac", t);
        ok_ = ok_ && generar_imagen(*base_ / "tapa.png", "blue");
        ok_ = ok_ && generar_imagen(*base_ / "tapa.jpg", "green");
        t.segundos = 1.0;
        // The picture is set only after larga.flac exists, so con_tapa.flac is the only source
        // with an embedded cover.
        t.imagen = (*base_ / "tapa.png").string();
        ok_ = ok_ && generar_audio(*base_ / "con_tapa.flac", t);
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also works when ffmpeg was missing and
        // SetUpTestSuite returned early.
        delete base_;
        base_ = nullptr;
    }

    void SetUp() override {
        if (!hay_ffmpeg()) GTEST_SKIP() << "falta la orden ffmpeg para los fixtures";
        ASSERT_TRUE(ok_);
        fs::create_directories(tmp_ / "trabajo");
        en_carpeta_.emplace(tmp_ / "trabajo");
        musica_ = tmp_ / "Musica";
        // Two Trío/Sur tracks, one Los Andes track, one Bruma track and two CUE tracks give the 6
        // tracks and 4 albums the tests expect. Only Cumbres has a DATE tag, so only it gets a
        // year.
        audio(musica_ / "Trio - Noche" / "01.flac", "corta.flac",
              {{"TITLE", "Luna"}, {"ARTIST", "Trío/Sur"}, {"ALBUM", "Noche de Luna"}, {"GENRE", "Jazz"},
               {"TRACKNUMBER", "1"}});
        audio(musica_ / "Trio - Noche" / "02.flac", "corta.flac",
              {{"TITLE", "Sol"}, {"ARTIST", "Trío/Sur"}, {"ALBUM", "Noche de Luna"}, {"GENRE", "Jazz"},
               {"TRACKNUMBER", "2"}});
        audio(musica_ / "Andes" / "Cumbres" / "01.flac", "corta.flac",
              {{"TITLE", "Viento"}, {"ARTIST", "Los Andes"}, {"ALBUM", "Cumbres"}, {"GENRE", "Folk"},
               {"DATE", "1999"}});
        // A cover.jpg in the album folder is the library-side cover for Cumbres; Bruma's cover
        // comes from the embedded PNG instead.
        fs::copy_file(*base_ / "tapa.jpg", musica_ / "Andes" / "Cumbres" / "cover.jpg");
        audio(musica_ / "Bruma" / "01.flac", "con_tapa.flac",
              {{"TITLE", "Niebla"}, {"ARTIST", "Bruma"}, {"ALBUM", "Niebla"}});
        // The image file is copied without tags; album, performer and track titles come only from
        // the CUE sheet.
        audio(musica_ / "Imagen CUE" / "CDImage.flac", "larga.flac");
        escribir_archivo(musica_ / "Imagen CUE" / "CDImage.cue",
                 "PERFORMER \"Orquesta\"\nTITLE \"En Vivo\"\nFILE \"CDImage.flac\" WAVE\n"
                 "  TRACK 01 AUDIO\n    TITLE \"Obertura\"\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    TITLE \"Final\"\n    INDEX 01 00:02:00\n");

        biblioteca::OpcionesInicioBiblioteca o;
        o.ruta_base_datos = tmp_ / "bd" / "biblioteca.db";
        o.carpeta_ejecutable = tmp_ / "exe";
        // Links library changes to the process-wide album cache, so each change drops the stored
        // /api/albumes response.
        o.enlaces.invalidar_cache_albumes = remoto::invalidar_cache_albumes;
        // The thread launcher ignores its work, so no background scan runs during a test. Rescans
        // happen only through /api/escanear or the folder routes.
        o.lanzar_hilo = [](std::string, std::function<void()>) {};
        auto g = biblioteca::iniciar_biblioteca(musica_, std::move(o));
        ASSERT_TRUE(g.ok()) << g.error();
        gestor_ = biblioteca::compartir_gestor(std::move(g).valor());
        // The server sees the pausing wrapper rather than the real access, so a test can run code
        // in the middle of an album listing.
        acceso_ = std::make_shared<AccesoConPausa>(nucleo::acceso_biblioteca_http(gestor_));

        remoto::EntradaServidorHttp e;
        // The actual listening port is read back from the result below, and every request in the
        // test uses it.
        e.puerto_base = 0;
        e.biblioteca = acceso_;
        // The shared index starts at 2, which is why row 2 of /api/pistas is the only one marked
        // active.
        e.indice_pista = indice_;
        auto r = remoto::iniciar_servidor_http(std::move(e));
        ASSERT_TRUE(r.ok()) << r.error();
        puerto_ = r->puerto;
        remoto::invalidar_cache_albumes();  // la caché es del proceso: cada prueba parte sin respuesta guardada
    }

    // A fatal assertion inside this helper returns only from the helper. The calling test keeps
    // running, but gtest records the failure.
    void audio(const fs::path& destino, const std::string& base, const std::vector<lib::taglib::Etiqueta>& et = {}) {
        ASSERT_TRUE(copiar_audio_etiquetado(*base_ / base, destino, et));
    }

    // Takes the manager lock first, then the database lock, and runs raw SQL. Callers that change
    // tracks must rebuild the library cache themselves.
    void sql(const std::string& texto) {
        auto g = gestor_->bloquear();
        auto bd = g->base_datos->bloquear();
        auto r = bd->conexion.ejecutar(texto);
        ASSERT_TRUE(r.ok()) << r.error();
    }

    json albumes(std::string_view consulta = "") { return cuerpo_json(get(puerto_, "/api/albumes" + std::string(consulta))); }
    // Returns a copy of the first album with that title. On a miss it records a failure and
    // returns an empty object, so chained lookups produce nulls instead of crashing.
    json album(const json& catalogo, std::string_view titulo) {
        for (const auto& a : catalogo["albumes"])
            if (a["titulo"] == titulo) return a;
        ADD_FAILURE() << "no está el álbum " << titulo;
        return json::object();
    }

    // These are static so that they live across the whole suite, which lets the media be generated
    // only once.
    static inline CarpetaTemporal* base_ = nullptr;
    static inline bool ok_ = false;
    CarpetaTemporal tmp_;
    std::optional<EnCarpeta> en_carpeta_;
    fs::path musica_;
    std::shared_ptr<biblioteca::GestorCompartido> gestor_;
    std::shared_ptr<AccesoConPausa> acceso_;
    // Shared with the server through e.indice_pista; its value picks the active row.
    remoto::IndicePista indice_ = std::make_shared<std::atomic<std::uint64_t>>(2);
    std::uint16_t puerto_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- "/api/pistas"

TEST_F(RutasCatalogo, PistasFilasDeLaListaActiva) {
    auto r = get(puerto_, "/api/pistas");
    // rfind with start position 0 only tests whether the response begins with the status line and
    // content type.
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n", 0), 0u) << r;
    json j = cuerpo_json(r);
    EXPECT_EQ(claves(j), (std::vector<std::string>{"carpeta", "total", "pistas"}));
    EXPECT_EQ(j["carpeta"], musica_.string());
    EXPECT_EQ(j["total"], 6);
    ASSERT_EQ(j["pistas"].size(), 6u);
    EXPECT_EQ(claves(j["pistas"][0]), (std::vector<std::string>{"id", "titulo", "artista", "album", "duracion",
                                                                "formato", "activo", "pista_id", "favorito"}));
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& f = j["pistas"][i];
        EXPECT_EQ(f["id"], i);
        // Only id 2 is active, because indice_ holds 2.
        EXPECT_EQ(f["activo"], i == 2) << "la posición del índice compartido";
        // Una pista de la imagen CUE lleva el formato de su archivo, no "FLAC#CUE_01".
        EXPECT_EQ(f["formato"], "FLAC 44kHz / 16-bit") << f["titulo"];
    }
    // Obertura spans 0 to 2 s of the image, so its duration prints as 0:02.
    const auto cue = std::find_if(j["pistas"].begin(), j["pistas"].end(), [](const json& f) { return f["titulo"] == "Obertura"; });
    ASSERT_NE(cue, j["pistas"].end());
    EXPECT_EQ((*cue)["duracion"], "0:02");
}

TEST_F(RutasCatalogo, PistasSeCortanEn120ConElTotalEntero) {
    // A recursive CTE counts 1 to 494 and inserts one row per value, reusing the album and
    // performer ids of the first existing track. Together with the 6 real tracks that makes 500;
    // the files for these rows are never created.
    sql("INSERT INTO pistas (album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, formato, sample_rate, "
        "bit_depth, mtime_archivo) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 494) "
        "SELECT album_id, interprete_id, 'Extra ' || i, 75, '" + musica_.string() + "/Andes/Cumbres/extra' || i || "
        "'.flac', 'FLAC', 48000, 24, 0 FROM n, (SELECT album_id, interprete_id FROM pistas LIMIT 1)");
    {
        auto g = gestor_->bloquear();
        // The new rows exist only in the database until the in-memory library cache is rebuilt
        // from it.
        biblioteca::reconstruir_cache_biblioteca(*g);
    }
    json j = cuerpo_json(get(puerto_, "/api/pistas"));
    // The total counts all 500 tracks, while the row list is capped at 120, so the last row has id
    // 119.
    EXPECT_EQ(j["total"], 500);
    ASSERT_EQ(j["pistas"].size(), 120u);
    EXPECT_EQ(j["pistas"][119]["id"], 119);

    // Sin lista activa: total 0 y ninguna fila.
    {
        auto g = gestor_->bloquear();
        // Index 7 names no list, so the reply carries the folder but a zero total and an empty
        // array.
        g->indice_biblioteca = 7;
    }
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/pistas")),
              R"({"carpeta":")" + musica_.string() + R"(","total":0,"pistas":[]})");
}

// ---------------------------------------------------------------- "/api/albumes"

TEST_F(RutasCatalogo, AlbumesCatalogoCompletoConCaratulasEHistorias) {
    json j = albumes();
    EXPECT_EQ(claves(j), (std::vector<std::string>{"total_albumes", "albumes"}));
    EXPECT_EQ(j["total_albumes"], 4);
    ASSERT_EQ(j["albumes"].size(), 4u);

    json trio = album(j, "Noche de Luna");
    EXPECT_EQ(claves(trio), (std::vector<std::string>{"id", "titulo", "artista", "genero", "anio", "caratula",
                                                      "historia", "total_pistas", "pistas", "favorito"}));
    EXPECT_EQ(trio["artista"], "Trío/Sur");
    EXPECT_EQ(trio["genero"], "Jazz");
    // Noche de Luna has no DATE tag, so its year is JSON null rather than 0.
    EXPECT_TRUE(trio["anio"].is_null());
    EXPECT_TRUE(trio["caratula"].is_null()) << "sin carátula guardada ni archivo en la caché";
    EXPECT_EQ(trio["historia"], "Álbum Noche de Luna de Trío/Sur.");
    EXPECT_EQ(trio["total_pistas"], 2);
    const json& p = trio["pistas"][0];
    EXPECT_EQ(claves(p), (std::vector<std::string>{"id", "db_id", "ruta_archivo", "titulo", "artista", "album",
                                                   "duracion", "formato", "sample_rate", "bits_per_sample", "activo",
                                                   "lrc_sincronizado", "favorito"}));
    // In this list both id and db_id carry the database id, unlike /api/pistas, where id is the
    // position.
    EXPECT_EQ(p["id"], p["db_id"]);
    EXPECT_EQ(p["ruta_archivo"], (musica_ / "Trio - Noche" / "01.flac").string());
    EXPECT_EQ(p["sample_rate"], 44100);
    EXPECT_FALSE(p["activo"]);

    // The space in the cover URL is percent-encoded as %20.
    EXPECT_EQ(album(j, "Cumbres")["caratula"], "/api/caratula?artista=Los%20Andes&album=Cumbres");
    EXPECT_EQ(album(j, "Cumbres")["anio"], 1999);
    EXPECT_EQ(album(j, "Niebla")["caratula"], "/api/caratula?artista=Bruma&album=Niebla") << "carátula incrustada";
    const json en_vivo = album(j, "En Vivo");  // el bucle recorre un miembro: el álbum debe seguir vivo
    for (const auto& q : en_vivo["pistas"]) EXPECT_EQ(q["formato"], "FLAC 44kHz / 16-bit");

    // Con el archivo de la caché de carátulas, la URL aparece (tras una invalidación).
    escribir_archivo(fs::path("cache_revista/covers/Trío_Sur_Noche_de_Luna.jpg"), "x");
    // Without this invalidation the stored response, built when no cached file existed, would
    // still be served.
    remoto::invalidar_cache_albumes();
    EXPECT_EQ(album(albumes(), "Noche de Luna")["caratula"],
              "/api/caratula?artista=Tr%C3%ADo%2FSur&album=Noche%20de%20Luna");
}

TEST_F(RutasCatalogo, AlbumesLimites) {
    const std::string entero = cuerpo_de(get(puerto_, "/api/albumes"));
    struct Caso {
        std::string consulta;
        std::size_t albumes;
    };
    // A limit above the count returns all albums and 0 returns none. Non-numeric, empty or
    // overflowing values mean no limit, and limite is found even after another parameter. In every
    // case total_albumes stays 4.
    const Caso casos[] = {
        {"?limite=5", 4},
        {"?limite=2", 2},
        {"?limite=0", 0},
        {"?limite=abc", 4},
        {"?limite=123456789012345678901", 4},  // 21 cifras: no cabe, sin límite
        {"?limite=", 4},
        {"?x=1&limite=1", 1},
    };
    for (const auto& c : casos) {
        json j = albumes(c.consulta);
        EXPECT_EQ(j["total_albumes"], 4) << c.consulta;
        EXPECT_EQ(j["albumes"].size(), c.albumes) << c.consulta;
    }
    // An invalid limit must produce exactly the unlimited body, not just the same album count.
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/albumes?limite=abc")), entero);
    // The largest 64-bit value, 18446744073709551615, still parses; one more overflows and gives
    // nullopt, which the route treats as no limit.
    EXPECT_EQ(remoto::limite_albumes("GET /api/albumes?limite=18446744073709551615 HTTP/1.1"),
              std::optional<std::uint64_t>(18446744073709551615ull));
    EXPECT_EQ(remoto::limite_albumes("GET /api/albumes?limite=18446744073709551616 HTTP/1.1"), std::nullopt);
}

TEST_F(RutasCatalogo, LaRespuestaGuardadaSeRehaceTrasCadaCambio) {
    const std::string primera = cuerpo_de(get(puerto_, "/api/albumes"));
    // With no change in between, the second request is served with the same body.
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/albumes")), primera) << "sin cambios, la misma respuesta";
    json j = json::parse(primera);
    // The album's first track is used by the three changes below, each of which must show up in a
    // freshly built response.
    const std::int64_t id = album(j, "Cumbres")["pistas"][0]["id"];

    // Un favorito por HTTP.
    auto r = post(puerto_, "/api/like_pista?id=" + std::to_string(id), "");
    EXPECT_EQ(cuerpo_de(r), R"({"ok":true,"id":)" + std::to_string(id) + R"(,"favorito":true})");
    EXPECT_TRUE(album(albumes(), "Cumbres")["pistas"][0]["favorito"]);

    // Una corrección de etiquetas en memoria.
    {
        auto g = gestor_->bloquear();
        // corregir_metadatos_pista takes a position in the active list, not a database id, so the
        // loop looks for the track's position. If the id is missing, pos ends at size() and the
        // assertion is expected to fail.
        std::uint64_t pos = 0;
        for (; pos < biblioteca::lista_activa(*g)->size(); ++pos)
            if (biblioteca::lista_activa(*g)->at(pos).id == id) break;
        ASSERT_TRUE(biblioteca::corregir_metadatos_pista(*g, pos, "Viento Norte", "Los Andes", "Cumbres"));
    }
    EXPECT_EQ(album(albumes(), "Cumbres")["pistas"][0]["titulo"], "Viento Norte");

    // Un reescaneo por HTTP con una pista nueva en disco.
    audio(musica_ / "Andes" / "Cumbres" / "02.flac", "corta.flac",
          {{"TITLE", "Lluvia"}, {"ARTIST", "Los Andes"}, {"ALBUM", "Cumbres"}});
    // The rescan reply reports counts and elapsed time; at least the new 02.flac must be counted
    // as updated.
    json e = cuerpo_json(get(puerto_, "/api/escanear"));
    EXPECT_EQ(claves(e), (std::vector<std::string>{"analizadas", "omitidas_por_mtime", "actualizadas", "duracion_ms"}));
    EXPECT_GE(e["actualizadas"], 1);
    EXPECT_EQ(album(albumes(), "Cumbres")["total_pistas"], 2);
}

TEST_F(RutasCatalogo, UnaInvalidacionEntreLaListaYElGuardadoNoSePierde) {
    std::int64_t id = album(albumes("?limite=9"), "Cumbres")["pistas"][0]["id"];
    // Mientras la ruta arma su respuesta, otro cambia un favorito.
    acceso_->tras_listar = [&] { ASSERT_TRUE(acceso_->conmutar_favorito_pista(id).ok()); };
    // This response was built from the list read before the toggle, so it still shows false.
    EXPECT_FALSE(album(albumes(), "Cumbres")["pistas"][0]["favorito"]) << "armada con la lista de antes";
    // The stale response must not have been stored: the next request rebuilds and shows true.
    EXPECT_TRUE(album(albumes(), "Cumbres")["pistas"][0]["favorito"]) << "la de antes no quedó guardada";

    // Lo mismo con las funciones de la caché directamente.
    const std::uint64_t g = remoto::generacion_cache_albumes();
    remoto::invalidar_cache_albumes();
    EXPECT_FALSE(remoto::guardar_cache_albumes(g, 3, std::make_shared<const std::string>("vieja")));
    EXPECT_EQ(remoto::leer_cache_albumes(3), nullptr);
    EXPECT_TRUE(remoto::guardar_cache_albumes(remoto::generacion_cache_albumes(), 3,
                                              std::make_shared<const std::string>("nueva")));
    ASSERT_NE(remoto::leer_cache_albumes(3), nullptr);
    EXPECT_EQ(*remoto::leer_cache_albumes(3), "nueva");
    // The stored response is keyed by album count, so key 4 misses even though key 3 is stored.
    EXPECT_EQ(remoto::leer_cache_albumes(4), nullptr) << "otro número de álbumes no la usa";
    // A count of 0 is refused even with the current generation, which ties in with the
    // empty-library test below.
    EXPECT_FALSE(remoto::guardar_cache_albumes(remoto::generacion_cache_albumes(), 0,
                                               std::make_shared<const std::string>("vacía")));
}

TEST_F(RutasCatalogo, LaBibliotecaVaciaNuncaSeGuarda) {
    // After deleting the performers and rebuilding the cache, the library exposes no albums.
    sql("DELETE FROM interpretes");
    {
        auto g = gestor_->bloquear();
        biblioteca::reconstruir_cache_biblioteca(*g);
    }
    // Both requests build the empty body from scratch, and nothing is stored under count 0.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cuerpo_de(get(puerto_, "/api/albumes")), R"({"total_albumes":0,"albumes":[]})");
    EXPECT_EQ(remoto::leer_cache_albumes(0), nullptr);
}

// ---------------------------------------------------------------- imágenes

TEST_F(RutasCatalogo, Caratulas) {
    const std::string jpg = leer_archivo(*base_ / "tapa.jpg");
    const std::string png = leer_archivo(*base_ / "tapa.png");
    // De la biblioteca: cover.jpg de la carpeta.
    auto r = get(puerto_, "/api/caratula?artista=Los%20Andes&album=Cumbres");
    // Images are sent with a one-day (86400 s) public cache lifetime and a Content-Length equal to
    // the file size.
    EXPECT_EQ(cabecera_de(r), "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                  std::to_string(jpg.size()) +
                                  "\r\nCache-Control: public, max-age=86400\r\nAccess-Control-Allow-Origin: *\r\n"
                                  "Connection: close\r\n\r\n");
    EXPECT_EQ(cuerpo_de(r), jpg);
    // La incrustada, guardada como ".jpg", sale como PNG por sus bytes.
    r = get(puerto_, "/api/caratula?artista=Bruma&album=Niebla");
    EXPECT_NE(r.find("Content-Type: image/png\r\n"), std::string::npos) << cabecera_de(r);
    EXPECT_EQ(cuerpo_de(r), png);
    // Sin carátula en ningún sitio, y sin parámetros: el 404 de 96 bytes.
    EXPECT_EQ(get(puerto_, "/api/caratula?artista=Trío/Sur&album=Noche%20de%20Luna"), NO_ENCONTRADO);
    EXPECT_EQ(NO_ENCONTRADO.size(), 96u);
    // El archivo de la caché de carátulas va primero, sin tocar la biblioteca.
    fs::create_directories("cache_revista/covers");
    // With an empty artist and album, the cache name pattern artist_album.jpg reduces to _.jpg, so
    // this file answers the request without parameters.
    fs::copy_file(*base_ / "tapa.png", "cache_revista/covers/_.jpg");
    // The library lock stays held until the end of the test. If the route reached the library it
    // would block, so a reply shows that the cache file is read first.
    auto g = gestor_->bloquear();  // con el cerrojo de la biblioteca tomado
    r = get(puerto_, "/api/caratula");
    EXPECT_EQ(cuerpo_de(r), png);
    EXPECT_NE(r.find("Content-Type: image/png\r\n"), std::string::npos);
}

TEST_F(RutasCatalogo, CaratulaQueNoEsArchivoRegularNoSeSirve) {
    fs::create_directories("cache_revista/covers");
    // Opening a FIFO for reading would block until a writer appears, so the cache file has to be
    // rejected as not regular. The route then falls back to cover.jpg.
    ASSERT_EQ(::mkfifo("cache_revista/covers/Los_Andes_Cumbres.jpg", 0600), 0);
    // El FIFO no bloquea: se pasa a la carátula de la biblioteca.
    auto r = get(puerto_, "/api/caratula?artista=Los%20Andes&album=Cumbres");
    EXPECT_EQ(cuerpo_de(r), leer_archivo(*base_ / "tapa.jpg"));
    // A directory with the cache name is skipped too, and the embedded PNG from the library is
    // served.
    fs::create_directories("cache_revista/covers/Bruma_Niebla.jpg");  // una carpeta con nombre de carátula
    EXPECT_NE(get(puerto_, "/api/caratula?artista=Bruma&album=Niebla").find("image/png"), std::string::npos);
}

TEST_F(RutasCatalogo, TiposDeImagen) {
    struct Caso {
        std::string_view bytes, nombre, tipo;
    };
    // Content signatures beat the file extension. Unknown content falls back to the extension,
    // which matches regardless of case. Anything else, including empty input, is served as
    // image/jpeg.
    const Caso casos[] = {
        {"\x89PNG\r\n\x1a\n...."sv, "a.jpg", "image/png"},
        {"RIFF\0\0\0\0WEBPVP8 "sv, "a.jpg", "image/webp"},
        {"\xFF\xD8\xFF\xE0", "a.png", "image/jpeg"},
        {"???", "a.PNG", "image/png"},
        {"???", "a.WebP", "image/webp"},
        {"???", "a.gif", "image/jpeg"},
        {"", "", "image/jpeg"},
    };
    for (const auto& c : casos) EXPECT_EQ(remoto::tipo_imagen(c.bytes, c.nombre), c.tipo) << c.nombre;
}

TEST_F(RutasCatalogo, FotoDeInterpreteEInsignia) {
    // Una foto guardada para un intérprete: por id o por nombre.
    fs::copy_file(*base_ / "tapa.jpg", tmp_ / "foto.jpg");
    // The photo path is written straight into the database, bypassing any route.
    sql("UPDATE interpretes SET foto_local = '" + (tmp_ / "foto.jpg").string() + "' WHERE nombre = 'Los Andes'");
    std::string id;
    // The performer id arrives as a JSON string, which is why it is assigned to a std::string.
    for (const auto& i : cuerpo_json(get(puerto_, "/api/interpretes")))
        if (i["nombre"] == "Los Andes") id = i["id"];
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/foto_artista?id=" + id)), leer_archivo(tmp_ / "foto.jpg"));
    // The id parameter also accepts the performer's name.
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/foto_artista?id=Los%20Andes")), leer_archivo(tmp_ / "foto.jpg"));
    EXPECT_EQ(get(puerto_, "/api/foto_artista?id=Bruma"), NO_ENCONTRADO) << "sin foto";
    EXPECT_EQ(get(puerto_, "/api/foto_artista?id=Nadie"), NO_ENCONTRADO);

    // Sin ninguna insignia en disco, la integrada: un PNG de 64 × 64.
    auto r = get(puerto_, "/api/insignia");
    const std::string_view integrada = remoto::insignia_integrada();
    EXPECT_EQ(cabecera_de(r), "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  std::to_string(integrada.size()) +
                                  "\r\nCache-Control: public, max-age=86400\r\nAccess-Control-Allow-Origin: *\r\n"
                                  "Connection: close\r\n\r\n");
    EXPECT_EQ(cuerpo_de(r), integrada);
    ASSERT_GT(integrada.size(), 24u);
    // In the standard PNG layout, the 8-byte signature is followed by the IHDR chunk. Its
    // big-endian width and height occupy bytes 16 to 23, and the colour type is byte 25.
    EXPECT_EQ(integrada.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(integrada.substr(16, 8), std::string_view("\0\0\0\x40\0\0\0\x40", 8)) << "64 × 64";
    EXPECT_EQ(static_cast<unsigned char>(integrada[25]), 6u) << "RGBA";
    // La cuarta candidata gana a la quinta; la primera a todas.
    fs::create_directories("recursos/insignia");
    fs::copy_file(*base_ / "tapa.png", "recursos/insignia/insignia_definitiva.png");
    fs::copy_file(*base_ / "tapa.jpg", "insignia_definitiva.jpg");
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/insignia")), leer_archivo(*base_ / "tapa.png"));
    fs::create_directories("interfaz_escritorio/recursos/insignia");
    // This file has a .png name but JPEG content. It is served ahead of both earlier files, and
    // the header shows that its type comes from the bytes.
    fs::copy_file(*base_ / "tapa.jpg", "interfaz_escritorio/recursos/insignia/insignia_iconica_64.png");
    r = get(puerto_, "/api/insignia");
    EXPECT_EQ(cuerpo_de(r), leer_archivo(*base_ / "tapa.jpg"));
    EXPECT_NE(r.find("Content-Type: image/jpeg\r\n"), std::string::npos) << "el tipo sale de los bytes";
}

// ---------------------------------------------------------------- acciones

TEST_F(RutasCatalogo, FavoritosDePistaYDeAlbum) {
    json j = albumes();
    const std::int64_t id = album(j, "Cumbres")["pistas"][0]["id"];
    const std::string ids = std::to_string(id);
    const std::string album_id = album(j, "Cumbres")["id"];
    // Builds the exact success body for this track id with the given favorite state.
    auto ok = [&](bool favorito) { return R"({"ok":true,"id":)" + ids + ",\"favorito\":" + (favorito ? "true}" : "false}"); };
    const std::string falta = R"({"ok":false,"error":"Falta id"})";

    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/like_pista?id=" + ids, "")), ok(true));
    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/like_pista?id=" + ids, "")), ok(false)) << "la segunda la devuelve";
    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/like_pista", "{\"id\":" + ids + "}")), ok(true)) << "id en el cuerpo";
    // A leading plus sign in the query id is accepted, and this fourth toggle takes the state back
    // to false.
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/like_pista?id=+" + ids)), ok(false));
    struct Caso {
        std::string objetivo, cuerpo;
    };
    // Each case must get the missing-id reply: a string, fractional or exponent id; a body that is
    // not JSON, empty or an array; a body id of 2^63, which overflows 64-bit signed; a repeated
    // query id whose second value is not numeric; +-3; a 20-digit number; and album requests with
    // a numeric body id or no id pair.
    const Caso sin_id[] = {
        {"/api/like_pista", "{\"id\":\"" + ids + "\"}"},
        {"/api/like_pista", "{\"id\":" + ids + ".0}"},
        {"/api/like_pista", "{\"id\":1e2}"},
        {"/api/like_pista", "no es json"},
        {"/api/like_pista", ""},
        {"/api/like_pista", "[1]"},
        {"/api/like_pista", "{\"id\":9223372036854775808}"},
        {"/api/like_pista?id=" + ids + "&id=x", ""},
        {"/api/like_pista?id=+-3", ""},
        {"/api/like_pista?id=99999999999999999999", ""},
        {"/api/like_album", "{\"id\":5}"},
        {"/api/like_album?x=1", ""},
    };
    for (const auto& c : sin_id) EXPECT_EQ(cuerpo_de(post(puerto_, c.objetivo, c.cuerpo)), falta) << c.objetivo << " " << c.cuerpo;

    // Un id que la biblioteca no conoce: la forma de fallo con su texto.
    json f = cuerpo_json(post(puerto_, "/api/like_pista?id=987654", ""));
    EXPECT_EQ(f["ok"], false);
    EXPECT_NE(f["error"].get<std::string>().find("Error actualizando favorito de pista"), std::string::npos) << f;

    // Álbum: el primer par "id" decide; también del cuerpo.
    const std::string ok_album = R"({"ok":true,"id":")" + album_id + R"(","favorito":true})";
    // For albums the first id pair is used, and the second pair is ignored.
    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/like_album?id=" + album_id + "&id=otro___disco", "")), ok_album);
    EXPECT_TRUE(album(albumes(), "Cumbres")["favorito"]);
    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/like_album", "{\"id\":\"" + album_id + "\"}")),
              R"({"ok":true,"id":")" + album_id + R"(","favorito":false})");
    // An album id the library cannot resolve gives ok false.
    EXPECT_EQ(cuerpo_json(post(puerto_, "/api/like_album?id=nadie___nada", ""))["ok"], false);
}

TEST_F(RutasCatalogo, InterpretesYEstadisticas) {
    json todos = cuerpo_json(get(puerto_, "/api/interpretes"));
    ASSERT_TRUE(todos.is_array());
    // There is one performer per artist: Trío/Sur, Los Andes, Bruma and Orquesta.
    EXPECT_EQ(todos.size(), 4u);
    EXPECT_EQ(claves(todos[0]), (std::vector<std::string>{"id", "nombre", "pais", "idioma", "genero_principal",
                                                          "biografia", "foto_local", "foto_url", "total_albumes",
                                                          "total_pistas"}));
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/interpretes?genero=Todos")), cuerpo_de(get(puerto_, "/api/interpretes")));
    json jazz = cuerpo_json(get(puerto_, "/api/interpretes?genero=Jazz&q=tr"));
    ASSERT_EQ(jazz.size(), 1u);
    EXPECT_EQ(jazz[0]["nombre"], "Trío/Sur");
    // "q=" de la cabecera Accept-Language no cuenta.
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/interpretes", "Accept-Language: es-ES,es;q=0.9\r\n")).size(), 4u);

    json e = cuerpo_json(get(puerto_, "/api/estadisticas"));
    EXPECT_EQ(claves(e), (std::vector<std::string>{"total_interpretes", "total_albumes", "total_pistas",
                                                   "duracion_total_segundos", "generos", "anios"}));
    EXPECT_EQ(e["total_albumes"], 4);
    EXPECT_EQ(e["total_pistas"], 6);
}

// ---------------------------------------------------------------- carpetas de música

TEST_F(RutasCatalogo, CarpetasDeMusica) {
    const std::string m = musica_.string();
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/carpetas_musica")), R"({"carpetas":[")" + m + R"("],"ok":true})");

    const fs::path otra = tmp_ / "Otra";
    audio(otra / "Disco" / "01.flac", "corta.flac", {{"TITLE", "Otra"}, {"ARTIST", "Nueva"}, {"ALBUM", "Disco"}});
    const std::string o = otra.string();
    // The unknown extra field is ignored. Adding a folder triggers a rescan, and the reply reports
    // the new tracks.
    json a = cuerpo_json(post(puerto_, "/api/carpetas_musica/agregar", json{{"ruta", o}, {"extra", 1}}.dump()));
    EXPECT_EQ(claves(a), (std::vector<std::string>{"carpetas", "ok", "pistas_nuevas"}));
    EXPECT_EQ(a["carpetas"], json({m, o}));
    EXPECT_GE(a["pistas_nuevas"], 1);
    // Five albums, because the added folder brings the Disco album.
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/albumes"))["total_albumes"], 5) << "el reescaneo rehízo el catálogo";
    // Ya está: se reescanea igual y la lista no cambia.
    a = cuerpo_json(post(puerto_, "/api/carpetas_musica/agregar", json{{"ruta", o}}.dump()));
    EXPECT_EQ(a["carpetas"], json({m, o}));
    EXPECT_TRUE(a["pistas_nuevas"].is_number_unsigned());

    const std::string requerida = R"({"ok":false,"error":"Ruta requerida"})";
    // A non-string ruta, a body that is not JSON, an empty body, an array or a missing key all
    // give the same required-path error, on both routes.
    for (std::string_view objetivo : {"/api/carpetas_musica/agregar", "/api/carpetas_musica/eliminar"})
        for (std::string_view cuerpo : {"{\"ruta\":5}", "no es json", "", "[\"/x\"]", "{}"})
            EXPECT_EQ(cuerpo_de(post(puerto_, objetivo, cuerpo)), requerida) << objetivo << " " << cuerpo;
    EXPECT_EQ(cuerpo_de(peticion_http(puerto_, "POST /api/carpetas_musica/eliminar HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")),
              requerida) << "sin cuerpo";
    // Sin la línea vacía tras las cabeceras la petición no llega a la ruta.
    EXPECT_EQ(peticion_http(puerto_, "POST /api/carpetas_musica/eliminar HTTP/1.1\r\nHost: 127.0.0.1"), "");
    {
        // "Ruta requerida" se contesta antes de tomar el cerrojo de la biblioteca.
        auto g = gestor_->bloquear();
        // If validation came after taking the library lock, this request would block on the lock
        // held above.
        EXPECT_EQ(cuerpo_de(post(puerto_, "/api/carpetas_musica/eliminar", "{}")), requerida);
    }

    // Quitar la activa: la primera que queda pasa a serlo; quitar la última deja la lista vacía.
    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/carpetas_musica/eliminar", json{{"ruta", m}}.dump())),
              R"({"carpetas":[")" + o + R"("],"ok":true})");
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/pistas"))["carpeta"], o);
    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/carpetas_musica/eliminar", json{{"ruta", o}}.dump())),
              R"({"carpetas":[],"ok":true})");
    // Removing the last folder empties the list but leaves the active folder unchanged until a
    // rescan.
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/pistas"))["carpeta"], o) << "la activa se queda";
    // Tras el siguiente reescaneo las pistas de las raíces quitadas salen de las listas.
    (void)get(puerto_, "/api/escanear");
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/pistas"))["total"], 0);
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/albumes")), R"({"total_albumes":0,"albumes":[]})");

    // Restaurar: la carpeta por omisión sola, reescaneada; las pistas vuelven.
    a = cuerpo_json(get(puerto_, "/api/carpetas_musica/restaurar_defecto"));
    EXPECT_EQ(claves(a), (std::vector<std::string>{"carpetas", "ok", "pistas_nuevas"}));
    EXPECT_EQ(a["carpetas"], json({m}));
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/pistas"))["total"], 6);
}

TEST_F(RutasCatalogo, FalloAlGuardarLasCarpetasSeContesta) {
    // Dropping the settings table makes every attempt to save the folder list fail.
    sql("DROP TABLE configuracion_sistema");
    json r = cuerpo_json(post(puerto_, "/api/carpetas_musica/agregar", json{{"ruta", (tmp_ / "x").string()}}.dump()));
    EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "error"}));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(cuerpo_json(post(puerto_, "/api/carpetas_musica/eliminar", json{{"ruta", musica_.string()}}.dump()))["ok"],
              false);
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/carpetas_musica/restaurar_defecto"))["ok"], false);
    // The failed add, remove and restore calls leave the listed folders as they were.
    EXPECT_EQ(cuerpo_de(get(puerto_, "/api/carpetas_musica")), R"({"carpetas":[")" + musica_.string() + R"("],"ok":true})");
}

// Las rutas del catálogo pasan por las comprobaciones de origen del enrutador:
// otra página no cambia favoritos ni carpetas ni lee el catálogo; una imagen sí
// se le sirve (una etiqueta de imagen no manda Origin).
TEST_F(RutasCatalogo, OtrosSitiosNoCambianNiLeenElCatalogo) {
    const std::int64_t id = album(albumes(), "Cumbres")["pistas"][0]["id"];
    auto ajeno = post(puerto_, "/api/like_pista?id=" + std::to_string(id), "", "Origin: http://malo.example\r\n");
    EXPECT_EQ(cuerpo_json(ajeno)["ok"], false) << ajeno;
    auto nulo = post(puerto_, "/api/carpetas_musica/eliminar", json{{"ruta", musica_.string()}}.dump(),
                     "Origin: null\r\n");
    EXPECT_EQ(cuerpo_json(nulo)["ok"], false) << nulo;
    // A cross-site Sec-Fetch-Site header blocks even a read-only catalogue request.
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/albumes", "Sec-Fetch-Site: cross-site\r\n"))["ok"], false);
    EXPECT_FALSE(album(albumes(), "Cumbres")["pistas"][0]["favorito"]);
    EXPECT_EQ(cuerpo_json(get(puerto_, "/api/carpetas_musica"))["carpetas"], json({musica_.string()}));
    // The same cross-site header does not block a cover image, which is served with status 200.
    auto imagen = get(puerto_, "/api/caratula?artista=Los%20Andes&album=Cumbres", "Sec-Fetch-Site: cross-site\r\n");
    EXPECT_EQ(imagen.rfind("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg", 0), 0u);
    // La propia página (mismo origen) sí.
    auto propio = post(puerto_, "/api/like_pista?id=" + std::to_string(id), "",
                       "Origin: http://127.0.0.1:" + std::to_string(puerto_) + "\r\nSec-Fetch-Site: same-origin\r\n");
    EXPECT_EQ(cuerpo_json(propio)["favorito"], true) << propio;
}

// Un par que no es de bucle local (aquí, el otro extremo de un socket de
// dominio Unix) no puede añadir carpetas; la biblioteca ni se consulta.
TEST(RutasCatalogoSinRed, AgregarCarpetaSoloDesdeEsteEquipo) {
    int fds[2];
    // A Unix socket pair gives the server a peer that is not a loopback IP address.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    plataforma::SocketTcp servidor(fds[0]), cliente(fds[1]);
    const std::string cuerpo = R"({"ruta":"/tmp"})";
    // The Host header names a LAN address, but the check expects the refusal regardless of it.
    ASSERT_TRUE(cliente.enviar_todo("POST /api/carpetas_musica/agregar HTTP/1.1\r\nHost: 192.168.1.20:8443\r\n"
                                    "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo));
    auto biblioteca = std::make_shared<BibliotecaFalsa>();
    remoto::ContextoHttp ctx;
    ctx.biblioteca = biblioteca;
    std::string buffer;
    // Serves this single connection on the test thread. The request is already buffered in the
    // socket pair, so nothing waits on another thread.
    remoto::atender_conexion_http(servidor, ctx, buffer);
    // Closing the server end lets the client's read loop end when recv returns 0.
    servidor.cerrar();
    std::string r;
    char buf[4096];
    // Reads until end of stream or until a 5-second timeout.
    for (long n; (n = cliente.recibir_antes_de(buf, sizeof buf, 5s)) > 0;) r.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(cuerpo_de(r), R"({"ok":false,"error":"Solo se pueden agregar carpetas desde este equipo"})");
}

TEST(CacheAlbumes, InvalidarAntesDeCualquierPeticionNoLaCrea) {
    // The cache is process-wide state. If an earlier test already created it, creation can no
    // longer be observed, so the test is skipped.
    if (remoto::cache_albumes_creada()) GTEST_SKIP() << "otra prueba de este proceso ya la creó";
    remoto::invalidar_cache_albumes();
    // Invalidating must not create the cache as a side effect.
    EXPECT_FALSE(remoto::cache_albumes_creada());
}
